/*
 * Turns the result of stat, lstat or fstat into a FileStatus through one shared conversion, so
 * statuses from a path and from a descriptor can be compared with sameAs.
 */
#include "platform/file_status.h"

#include "platform/file_operations.h"

#include <sys/stat.h>

namespace {

// Sockets, pipes and devices keep the default Kind::Other. The write time is cut to 100 ns steps,
// while the change time keeps its full nanoseconds.
FileStatus fromStat(const struct stat& info) {
    FileStatus status;
    if (S_ISREG(info.st_mode))
        status.kind = FileStatus::Kind::Regular;
    else if (S_ISDIR(info.st_mode))
        status.kind = FileStatus::Kind::Folder;
    else if (S_ISLNK(info.st_mode))
        status.kind = FileStatus::Kind::Link;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.writeTime = fileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    status.changeSeconds = info.st_ctim.tv_sec;
    status.changeNanoseconds = info.st_ctim.tv_nsec;
    return status;
}

}  // namespace

std::optional<FileStatus> statusOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return fromStat(info);
}

std::optional<FileStatus> linkStatusOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return fromStat(info);
}

// Describes the open file itself, even if its name has since been given to another file.
std::optional<FileStatus> statusOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return fromStat(info);
}
