#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the file system says of one file: its kind, size, last-write time
// and what identifies this very file (a file replaced under the same name
// and size differs in its identity or its change time).
struct FileStatus {
    enum class Kind : std::uint8_t { Regular, Folder, Link, Other };
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;  // FILETIME count, as lastWriteTime gives it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;

    bool isRegular() const { return kind == Kind::Regular; }
    // The same file, unchanged: identity, size and both times.
    bool sameAs(const FileStatus& other) const {
        return device == other.device && inode == other.inode && size == other.size && writeTime == other.writeTime &&
               changeSeconds == other.changeSeconds && changeNanoseconds == other.changeNanoseconds;
    }
};

// Follows symbolic links; nothing when the name cannot be looked at.
std::optional<FileStatus> statusOf(const std::string& path);
// The name itself, a link seen as a link.
std::optional<FileStatus> linkStatusOf(const std::string& path);
std::optional<FileStatus> statusOf(int fd);
