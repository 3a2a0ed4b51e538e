#pragma once

#include "core/launcher_log.h"
#include "platform/unique_fd.h"
#include "update/byte_range.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Finished parts made durable while a download runs, so that a crash or a
// power cut loses only what was in flight. The local lists are written only
// at a clean exit; until then this journal, beside them, says which parts
// are on disk. A part's line is appended only after its file's data was
// synced, so a line never names bytes that a power cut can still take.
//
// Lines, each ending in CR LF:
//   part|<download name>|<range>|<size of the download>
//   zip|<archive name>
class PartsJournal {
public:
    // Where lines go from now on (the file is made at the first flush); an
    // empty path turns the journal off.
    void open(const std::string& path);

    // A part of download `name`, `size` bytes in all, was written through fd.
    void partWritten(const std::string& name, const ByteRange& range, std::uint64_t size, UniqueFd fd);
    // An archive is complete on disk and waits to be unpacked.
    void zipListed(const std::string& name);

    // Syncs the data of every file with noted parts, then appends their lines
    // and syncs the journal. False when the journal could not be written.
    bool flush();

    // The local lists now hold everything: the journal file goes. Lines noted
    // but not yet flushed stay and start a new one.
    void discard();

private:
    std::mutex flushLock_;  // one flush at a time; taken before lock_
    std::mutex lock_;
    std::string path_;
    UniqueFd file_;
    std::map<std::string, UniqueFd> toSync_;  // by download name
    std::string pending_;
};

struct JournalPart {
    std::string name;
    std::string range;
    std::uint64_t size = 0;
};

struct JournalEntries {
    std::vector<JournalPart> parts;
    std::vector<std::string> zips;
    bool found = false;  // the file exists
};

// Reads a journal; lines that are torn or name what may not be written
// (a name leaving the folder, one of the launcher's own files) are logged
// and skipped.
JournalEntries readPartsJournal(const std::string& path, LauncherLog& log);
