/*
 * Collects the files of a game folder together with the problems that stand against publishing
 * them. Walk goes through the folder and fills a FolderScan; scanGameFolder() then sorts the
 * files, looks for names that differ only in case, sets the form of each file and at the end
 * checks for clashing and overlong names. That order matters, because the last checks depend on
 * the form. A problem with one entry is recorded and the walk goes on, while failing to read the
 * game folder itself throws.
 */
#include "tools/publisher/game_folder.h"

#include "platform/unique_dir.h"
#include "platform/unique_fd.h"
#include "published/file_list.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/publish_names.h"
#include "update/scratch_name.h"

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

// The launcher downloads a file served as it is under this name beside it.
constexpr std::string_view kDownloadSuffix = ".part";
// The longest archive name the tree may give a file: its full digest.
constexpr std::size_t kLongestArchiveSuffix = std::string_view(".0123456789abcdef0123456789abcdef.zip").size();

// Takes lower-case digits only, as md5Hex() writes them; an empty text passes.
bool isHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The names whose archive this name may be ("NAME.zip", "NAME.<16 or 32 hex
// digits>.zip"); none when it ends otherwise.
std::vector<std::string> archivedNamesFor(const std::string& name) {
    // For "map.dat.0123456789abcdef.zip" the result is "map.dat.0123456789abcdef" and "map.dat",
    // since the archive of either could get that name.
    std::vector<std::string> owners;
    constexpr std::string_view zip = ".zip";
    if (name.size() <= zip.size() || name.compare(name.size() - zip.size(), zip.size(), zip) != 0) return owners;
    const std::string base = name.substr(0, name.size() - zip.size());
    owners.push_back(base);
    for (std::size_t digits : {16u, 32u}) {
        // The size test keeps the index in range and leaves at least one character for the owner's
        // name.
        if (base.size() <= digits + 1 || base[base.size() - digits - 1] != '.') continue;
        if (isHex(std::string_view(base).substr(base.size() - digits)))
            owners.push_back(base.substr(0, base.size() - digits - 1));
    }
    return owners;
}

// Why the name, or a name the tree or the launcher makes from it, does not
// fit the file system; empty when all fit.
std::string lengthProblem(const SourceFile& file) {
    // Goes through the path part by part, as the limit holds for each part alone: folder names are
    // measured as they are, the file name with the longest suffix it may get.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = file.relative.find('/', start);
        const std::size_t length = (end == std::string::npos ? file.relative.size() : end) - start;
        if (end != std::string::npos) {
            if (length > kLongestFileName)
                return "the folder name '" + file.relative.substr(start, length) + "' is " + std::to_string(length) +
                       " bytes long, more than the " + std::to_string(kLongestFileName) + " a file system takes";
            start = end + 1;
            continue;
        }
        const bool archived = file.form == Form::Archived;
        // An archived name can grow by 37 bytes (a dot, 32 digits and ".zip"), one served as it is
        // by the 5 of ".part".
        const std::size_t added = archived ? kLongestArchiveSuffix : kDownloadSuffix.size();
        if (length + added <= kLongestFileName) return {};
        return "its name is " + std::to_string(length) + " bytes long; " +
               (archived ? "its archive's name (the name with '.<32 hex digits>.zip')"
                         : "the launcher's download of it (the name with '.part')") +
               " would pass the " + std::to_string(kLongestFileName) + " bytes a file system takes";
    }
}

// Names that are one on the server or in a player's game folder, and names
// too long once something is added to them.
void nameClashes(FolderScan& scan, LongNames longNames) {
    // Holds pointers into scan.files, so the loops below may add to scan.problems but must not
    // add, remove or reorder files.
    std::map<std::string, const SourceFile*> byCase;
    for (const auto& file : scan.files) byCase.emplace(caseKey(file.relative), &file);
    for (const auto& file : scan.files) {
        auto part = byCase.find(caseKey(file.relative + std::string(kDownloadSuffix)));
        if (part != byCase.end())
            scan.problems.push_back("'" + file.relative + "' and '" + part->second->relative +
                                    "' are one name to the launcher, which downloads a file served as it is under "
                                    "its name with '.part'");
        for (const auto& owner : archivedNamesFor(file.relative)) {
            auto archived = byCase.find(caseKey(owner));
            // Only an archived owner gets an archive; when "a" is served as it is, another file
            // may be called "a.zip".
            if (archived != byCase.end() && archived->second->form == Form::Archived)
                scan.problems.push_back("'" + file.relative + "' has the name the archive of '" +
                                        archived->second->relative +
                                        "' may have, in the tree and in a player's game folder");
        }
        if (longNames == LongNames::Refused)
            if (std::string why = lengthProblem(file); !why.empty())
                scan.problems.push_back("'" + file.relative + "' cannot be published: " + why);
    }
}

// Brings a name given by the caller into the form of SourceFile::relative, so that the two can
// compare equal: ".\data\a.bin" becomes "data/a.bin".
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
        // realpath() returns link targets with every link resolved, so the root has to be resolved
        // too before it can serve as their prefix.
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
        // The names are gathered and the folder closed before going deeper, so the walk holds one
        // directory open at a time however deep the tree is.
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
        // lstat() shows a link as a link, so linked folders are never entered and the walk cannot
        // run in circles.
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
            // The added slash keeps siblings out: with the root /srv/game, /srv/game2/a.bin does
            // not count as inside.
            if (source.rfind(canonicalRoot_ + "/", 0) != 0) {
                problem("'" + relative + "' is a link that leads out of the game folder, to '" + source + "'");
                return;
            }
            // Replaces the link's own metadata with the target's, so that the stamp taken below
            // describes the file that is read.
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

FolderScan scanGameFolder(const std::string& folder, const std::vector<std::string>& unpacked, LongNames longNames) {
    FolderScan scan;
    Walk(folder, scan).folder("");
    // readdir() promises no order; sorting gives the files, and the problems found from here on,
    // the same order on every run.
    std::sort(scan.files.begin(), scan.files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });

    std::map<std::string, std::string> byCase;
    for (const auto& file : scan.files) {
        // emplace() keeps the first spelling, so with three variants of a name the second and
        // third are both reported against the first.
        auto [at, fresh] = byCase.emplace(caseKey(file.relative), file.relative);
        if (!fresh)
            scan.problems.push_back("'" + at->second + "' and '" + file.relative +
                                    "' differ only in case: where case does not count they are one file");
    }

    std::set<std::string> asIs;
    for (const auto& name : unpacked) asIs.insert(normalised(name));
    for (auto& file : scan.files) {
        // erase() has to come first: a resource archive that was also named as unpacked is then
        // struck off asIs. With the tests swapped it would stay there and be reported below as no
        // file of the folder.
        if (asIs.erase(file.relative) > 0 || isResourceArchive(listedNameOf(file.relative))) file.form = Form::AsIs;
    }
    for (const auto& name : asIs)
        scan.problems.push_back("the unpacked name '" + name + "' is no file of the game folder");
    nameClashes(scan, longNames);
    return scan;
}

std::vector<std::string> unreadableFiles(const std::vector<const SourceFile*>& files) {
    std::vector<std::string> problems;
    // The descriptor is a temporary that closes at once, so a long list of files does not use up
    // descriptors.
    for (const SourceFile* file : files)
        if (!UniqueFd(::open(file->path.c_str(), O_RDONLY | O_CLOEXEC)))
            problems.push_back("cannot read '" + file->relative + "': " + std::strerror(errno));
    return problems;
}

}  // namespace publisher
