#include "tools/publisher/published_file.h"

namespace publisher {

std::string PublishedFile::listLine() const {
    std::string line = name + "|" + md5 + "|" + std::to_string(size);
    if (!archive.empty()) line += "[" + archive + "]";
    return line;
}

std::string listText(const std::vector<PublishedFile>& files) {
    std::string text;
    for (const auto& file : files) text += file.listLine() + "\r\n";
    return text;
}

}  // namespace publisher
