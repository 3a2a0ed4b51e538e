#include "platform/folders_below.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

enum class Kind { Folder, Missing, Other };

// lstat, given the name without its trailing "/": with the slash it would
// resolve a link.
Kind kindOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
    return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

// Calls visit("root/a"), visit("root/a/b") … for the folders of path below root.
template <class Visit>
bool eachFolderBelow(const std::string& root, const std::string& path, Visit visit) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    for (auto slash = path.find('/', root.size()); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash == 0 || path[slash - 1] == '/') continue;  // "a//b"
        if (!visit(path.substr(0, slash))) return false;
    }
    return true;
}

}  // namespace

bool foldersBelowArePlain(const std::string& root, const std::string& path) {
    bool missing = false;
    return eachFolderBelow(root, path, [&](const std::string& folder) {
        if (missing) return true;
        Kind kind = kindOf(folder);
        missing = kind == Kind::Missing;
        return kind != Kind::Other;
    });
}

bool createFoldersBelow(const std::string& root, const std::string& path) {
    return eachFolderBelow(root, path, [](const std::string& folder) {
        Kind kind = kindOf(folder);
        if (kind == Kind::Missing && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        // mkdir refuses to go through a link, but EEXIST may mean one.
        return kind == Kind::Folder || kindOf(folder) == Kind::Folder;
    });
}
