#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kGameFileListName = "GameFileList.txt";
inline constexpr const char* kZipListName = "ZipList.txt";
inline constexpr const char* kDownloadedPartsName = "DownloadedParts.txt";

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

// The fields of one list line, cut at every "|"; a single "|" at the end
// opens no further field and an empty line has none.
std::vector<std::string> splitFields(std::string_view line);
