#pragma once

#include "published/file_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

// One line of the file list and where its bytes are served.
struct PublishedFile {
    std::string name;  // relative path with "\" separators, as listed
    std::string md5;   // lower-case hex
    std::uint64_t size = 0;
    std::string archive;  // archive path with "/" separators; empty when served as it is
    std::string urlPath;  // what the launcher fetches, e.g. "/game1/data/a.bin.zip"

    ListEntry listEntry() const;  // its line of the list
};

// The list the launcher reads.
std::string listText(const std::vector<PublishedFile>& files);

}  // namespace publisher
