#pragma once

#include "tools/operator_server/operator_server.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace operator_server {

// What publishing a game folder yields: the list lines and the bytes to serve
// under "/game1/".
struct PublishedSet {
    std::vector<PublishedFile> files;
    std::string fileList;                      // one line per file, each ending in LF
    std::map<std::string, std::string> served;  // URL path -> bytes
};

PublishedSet publishFolder(const std::string& folder, const PublishOptions& options);

// A zip archive holding one deflated entry.
std::string zipOneFile(const std::string& entryName, const std::string& bytes, std::int64_t modifiedTime);

// The launcher keeps ".zip" files whose path mentions "resource" as they are
// and unpacks them in place.
bool isResourceArchive(const std::string& name);

}  // namespace operator_server
