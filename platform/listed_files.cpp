#include "platform/listed_files.h"

#include "platform/file_operations.h"
#include "platform/unique_dir.h"

#include <cerrno>

const ListedFiles::Listing& ListedFiles::listingOf(const std::string& folder) {
    auto [found, added] = folders_.try_emplace(folder);
    if (!added) return found->second;
    UniqueDir dir(::opendir(folder.empty() ? "." : folder.c_str()));
    // A folder that is not there holds nothing; one that cannot be read is for stat to judge.
    found->second.read = dir || errno == ENOENT || errno == ENOTDIR;
    if (!dir) return found->second;
    while (const dirent* entry = readdir(dir.get())) {
        // Links and names whose kind the folder does not record are judged by stat.
        Kind kind = entry->d_type == DT_DIR                                  ? Kind::Folder
                    : entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN ? Kind::AskTheFileSystem
                                                                             : Kind::File;
        found->second.names.emplace(entry->d_name, kind);
    }
    return found->second;
}

bool ListedFiles::fileExists(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") return ::fileExists(path);
    const Listing& listing = listingOf(folder);
    if (!listing.read) return ::fileExists(path);
    auto entry = listing.names.find(name);
    if (entry == listing.names.end()) return false;
    if (entry->second == Kind::AskTheFileSystem) return ::fileExists(path);
    return entry->second == Kind::File;
}
