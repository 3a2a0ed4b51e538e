#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace publisher {

// What a file's metadata says of its content without reading it. Times can
// be set back (tar x, cp -p, reproducible builds), so the size and write time
// alone miss a change; the status change time cannot be set back, and a
// file replaced or copied anew has another inode.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // nanoseconds since 1970
    std::int64_t changedNs = 0;   // of the last status change, which every write makes
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    bool operator==(const FileStamp&) const = default;
};

inline FileStamp stampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    return stamp;
}

}  // namespace publisher
