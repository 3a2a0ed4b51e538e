#pragma once

#include "core/launcher_log.h"
#include "update/file_record.h"

#include <string>

// A 404 or 410 for a file the list names: the server no longer has it, so
// the release that list belongs to has moved on and a newer list names
// other files. Asking again would only be answered the same.
inline bool answerSaysMovedOn(long httpStatus) { return httpStatus == 404 || httpStatus == 410; }

// Marks the record gone; the first to do so says so in the log, after
// prefix when one is given ("Thread 3").
inline void markGone(FileRecord& record, long httpStatus, LauncherLog& log, const std::string& prefix = {}) {
    if (record.gone.exchange(true)) return;
    log.write((prefix.empty() ? "File '" : prefix + ": file '") + record.name + "' is no longer on the server (HTTP " +
              std::to_string(httpStatus) + "): a newer release replaced it.");
}
