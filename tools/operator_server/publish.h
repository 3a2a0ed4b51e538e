#pragma once

#include "tools/operator_server/operator_server.h"

#include <map>
#include <string>
#include <vector>

namespace operator_server {

// What publishing a game folder yields: the list and the bytes to serve
// under "/game1/", made as halvory-publish makes them, but held in memory.
struct PublishedSet {
    std::vector<PublishedFile> files;
    std::string fileList;
    std::map<std::string, std::string> served;  // URL path -> bytes
};

// Throws std::runtime_error naming what in the folder cannot be published.
PublishedSet publishFolder(const std::string& folder, const PublishOptions& options);

}  // namespace operator_server
