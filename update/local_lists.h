#pragma once

#include "core/launcher_files.h"
#include "core/launcher_log.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A cached digest: the file's MD5 when its last-write time was writeTime.
struct GameFileEntry {
    std::string name;
    std::string md5;
    std::uint64_t writeTime = 0;
};

// A part of a download that is already on disk.
struct DownloadedPartEntry {
    std::string archiveName;
    std::string range;  // "first-last", as requested
    std::uint64_t writeTime = 0;
};

// The three lists that carry what the engine learned from one launch to the
// next, each in the order of its file.
struct LocalLists {
    std::vector<GameFileEntry> gameFiles;
    std::vector<std::string> zips;
    std::vector<DownloadedPartEntry> downloadedParts;
};

// Reads the three files from folder (ending in "/"). A file that cannot be
// read gives an empty list; bad lines and names that would leave the folder
// are logged and dropped.
LocalLists readLocalLists(const std::string& folder, LauncherLog& log);

// Writes the three files into folder, one line per entry ending in CR LF,
// each file whole or not at all; one that cannot be written keeps its old
// content and the others are still written. True when all three are on
// disk, their names with them.
bool writeLocalLists(const std::string& folder, const LocalLists& lists);

// The fields of one list line, cut at every "|"; a single "|" at the end
// opens no further field and an empty line has none.
std::vector<std::string> splitFields(std::string_view line);
