#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

// One line of the file list and where its bytes are served.
struct PublishedFile {
    std::string name;     // relative path with "\" separators, as listed
    std::string md5;      // lower-case hex
    std::uint64_t size = 0;
    std::string archive;  // archive path with "/" separators; empty when served as it is
    std::string urlPath;  // what the launcher fetches, e.g. "/game1/data/a.bin.zip"
    std::string listLine() const;  // "name|md5|size[archive]"
};

// The list the launcher reads: one line per file, each ending in CR LF.
std::string listText(const std::vector<PublishedFile>& files);

// Where the launcher fetches game files, below the download base.
inline constexpr const char* kGameFilesFolder = "game1";

}  // namespace publisher
