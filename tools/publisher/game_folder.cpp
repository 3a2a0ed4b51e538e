#include "tools/publisher/game_folder.h"

#include "platform/unique_dir.h"
#include "platform/unique_fd.h"
#include "published/file_list.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/publish_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace publisher {

namespace {

std::string normalised(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    return name;
}

class Walk {
public:
    Walk(const std::string& folder, FolderScan& scan) : root_(folder), scan_(scan) {
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
        char resolved[PATH_MAX];
        if (!::realpath(root_.c_str(), resolved))
            throw PublishError("cannot read the game folder '" + folder + "': " + std::strerror(errno));
        canonicalRoot_ = resolved;
    }

    void folder(const std::string& relative) {
        const std::string path = relative.empty() ? root_ : root_ + "/" + relative;
        UniqueDir dir(::opendir(path.c_str()));
        if (!dir) {
            if (relative.empty())
                throw PublishError("cannot read the game folder '" + root_ + "': " + std::strerror(errno));
            problem("cannot read the folder '" + relative + "': " + std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        dir.reset();
        for (const auto& name : names) entry(relative.empty() ? name : relative + "/" + name);
    }

private:
    void problem(std::string text) { scan_.problems.push_back(std::move(text)); }

    void entry(const std::string& relative) {
        const std::string path = root_ + "/" + relative;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            problem("cannot read '" + relative + "': " + std::strerror(errno));
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            folder(relative);
            return;
        }
        std::string source = path;
        if (S_ISLNK(info.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved)) {
                problem("'" + relative + "' is a link that leads nowhere");
                return;
            }
            source = resolved;
            if (source.rfind(canonicalRoot_ + "/", 0) != 0) {
                problem("'" + relative + "' is a link that leads out of the game folder, to '" + source + "'");
                return;
            }
            if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                problem("'" + relative + "' is a link to something other than a file");
                return;
            }
        } else if (!S_ISREG(info.st_mode)) {
            problem("'" + relative + "' is neither a file nor a folder");
            return;
        }
        if (std::string why = nameProblem(relative); !why.empty()) {
            problem("'" + relative + "' cannot be published: " + why);
            return;
        }
        SourceFile file;
        file.relative = relative;
        file.path = source;
        file.stamp = stampOf(info);
        scan_.files.push_back(std::move(file));
    }

    std::string root_;
    std::string canonicalRoot_;
    FolderScan& scan_;
};

}  // namespace

FolderScan scanGameFolder(const std::string& folder, const std::vector<std::string>& unpacked) {
    FolderScan scan;
    Walk(folder, scan).folder("");
    std::sort(scan.files.begin(), scan.files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });

    std::map<std::string, std::string> byCase;
    for (const auto& file : scan.files) {
        auto [at, fresh] = byCase.emplace(caseKey(file.relative), file.relative);
        if (!fresh)
            scan.problems.push_back("'" + at->second + "' and '" + file.relative +
                                    "' differ only in case: where case does not count they are one file");
    }

    std::set<std::string> asIs;
    for (const auto& name : unpacked) asIs.insert(normalised(name));
    for (auto& file : scan.files) {
        if (asIs.erase(file.relative) > 0 || isResourceArchive(listedNameOf(file.relative))) file.form = Form::AsIs;
    }
    for (const auto& name : asIs)
        scan.problems.push_back("the unpacked name '" + name + "' is no file of the game folder");
    return scan;
}

std::vector<std::string> unreadableFiles(const std::vector<const SourceFile*>& files) {
    std::vector<std::string> problems;
    for (const SourceFile* file : files)
        if (!UniqueFd(::open(file->path.c_str(), O_RDONLY | O_CLOEXEC)))
            problems.push_back("cannot read '" + file->relative + "': " + std::strerror(errno));
    return problems;
}

}  // namespace publisher
