/*
 * Path and file helpers built directly on POSIX calls, reporting failure through their return
 * values. They supply the steps of a careful file replacement: make the folders, create a fresh
 * file, write it whole, then flush the folder that holds its name. The rest answer questions about
 * files and set their permissions.
 */
#include "platform/file_operations.h"

#include "platform/unique_fd.h"
#include "platform/write_seam.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UniqueFd openNoFollow(const std::string& path, int flags, mode_t mode) {
    return UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // May take fewer bytes than offered; the view shrinks by what was taken and the loop
        // offers the rest.
        ssize_t n = writeFileData(fd, data.data(), data.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

UniqueFd createFresh(const std::string& path, mode_t mode) {
    ::unlink(path.c_str());
    // O_EXCL makes this fail if the name still exists after the unlink, so the descriptor always
    // belongs to a newly made file.
    return openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

bool syncFolderOf(const std::string& path) {
    std::string folder = parentFolder(path);
    // A bare file name has an empty parent, which stands for the current folder.
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

bool syncFileSystemOf(int fd) { return ::syncfs(fd) == 0; }

bool fileExists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a missing file counts as absent.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::uint64_t fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // Counts 100-nanosecond ticks since 1601: Unix time 0 becomes 116444736000000000. Times before
    // 1601 are clamped to 0, which lastWriteTime also returns on failure.
    std::int64_t ticks = (seconds + kSecondsFrom1601To1970) * 10000000 + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

std::uint64_t lastWriteTime(const std::string& path) {
    UniqueFd fd = openNoFollow(path, O_RDONLY);
    if (!fd) return 0;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return 0;
    return fileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    // Keeps the trailing slash: "a/b.txt" gives "a/", and "b.txt" gives an empty text.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool createDirectories(const std::string& path) {
    // Only names followed by a slash are created: "a/b/c" makes "a/" and "a/b/" but not "c", so a
    // file's full path can be passed.
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash + 1);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (::mkdir(prefix.c_str(), 0755) == 0) continue;
        // EEXIST also covers a plain file of that name, which is no folder.
        if (errno != EEXIST || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

bool makeProgram(const std::string& path) { return ::chmod(path.c_str(), 0755) == 0; }

bool makeExecutable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_mode & S_IXUSR) return true;
    // Adds the owner's execute bit and keeps the others, so 0640 becomes 0740, where makeProgram
    // sets 0755 outright.
    return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}
