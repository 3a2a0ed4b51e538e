/*
 * Turns published files into the list's text, in the order given.
 */
#include "tools/publisher/published_file.h"

namespace publisher {

ListEntry PublishedFile::listEntry() const {
    ListEntry entry{name, md5, size, std::nullopt};
    // An empty path becomes no archive, not an archive without a name.
    if (!archive.empty()) entry.archive = archive;
    return entry;
}

std::string listText(const std::vector<PublishedFile>& files) {
    std::vector<ListEntry> entries;
    entries.reserve(files.size());
    for (const auto& file : files) entries.push_back(file.listEntry());
    return fileListText(entries);
}

}  // namespace publisher
