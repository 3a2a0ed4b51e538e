/*
 * Wraps the system's descriptor calls so that callers see plain results instead of flags and short
 * counts. The opens go through openNoFollow and hand back an owning UniqueFd. Positioned reads and
 * writes share one retry loop, wholeAt, and copyBetween falls back on them when the kernel cannot
 * do the copy itself.
 */
#include "platform/descriptor_io.h"

#include "platform/file_operations.h"
#include "platform/write_seam.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

UniqueFd openForReading(const std::string& path) { return openNoFollow(path, O_RDONLY); }

UniqueFd openForWriting(const std::string& path) { return openNoFollow(path, O_WRONLY | O_CREAT); }

UniqueFd openForWritingAnew(const std::string& path) { return openNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC); }

UniqueFd openForAppending(const std::string& path) { return openNoFollow(path, O_WRONLY | O_CREAT | O_APPEND, 0644); }

// The size is set first because posix_fallocate can only grow a file: one of 10 MB presized to 4
// MB is cut by ftruncate, then has its 4 MB reserved.
bool presize(int fd, std::uint64_t size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
    if (size == 0) return true;
    int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    // These two errors are taken to mean that blocks cannot be reserved here; the size is already
    // set, so it still succeeds. A full disk (ENOSPC) falls through and fails.
    if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return true;
    // posix_fallocate returns its error and leaves errno alone, so it is copied for callers that
    // read errno.
    errno = error;
    return false;
}

std::optional<std::uint64_t> freeSpaceAt(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::size_t> readSome(int fd, std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

void adviseSequentialReading(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

namespace {

// Repeats op (pread or pwrite) after short counts and interruptions until
// size bytes are done; false when one moves nothing or fails.
template <typename Byte, typename Op>
bool wholeAt(Op op, int fd, Byte* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        ssize_t n = op(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file for pread; going on would loop forever. After a short count,
        // say 4 of 10 bytes at offset 100, the next round asks for 6 at 104.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

bool writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    return wholeAt(writeFileData, fd, data, size, offset);
}

bool readAllAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    return wholeAt(::pread, fd, data, size, offset);
}

bool copyBetween(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length) {
    while (length > 0) {
        // Fresh copies each round, since the call advances the offsets it is given; passing them
        // also leaves both descriptors' own file positions unmoved.
        auto in = static_cast<off_t>(fromOffset), out = static_cast<off_t>(toOffset);
        ssize_t n = ::copy_file_range(from, &in, to, &out, length, 0);
        if (n < 0 && errno == EINTR) continue;
        // Leaves the loop with the offsets and length as they stand, so the buffered copy resumes
        // after whatever the kernel already moved.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
        if (n <= 0) return false;
        fromOffset += static_cast<std::uint64_t>(n);
        toOffset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    // Where the kernel cannot copy between these files, through a buffer.
    std::vector<char> buffer(std::min<std::uint64_t>(length, 1 << 20));
    // Skipped when the kernel copied everything. Otherwise it goes in steps of at most 1 MiB: 2.5
    // MiB takes two full steps and a half one.
    while (length > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        if (!readAllAt(from, buffer.data(), step, fromOffset) || !writeAllAt(to, buffer.data(), step, toOffset))
            return false;
        fromOffset += step;
        toOffset += step;
        length -= step;
    }
    return true;
}

// Both descriptors share one file position, so a plain read or seek on one moves the other.
UniqueFd duplicateDescriptor(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

bool syncData(int fd) { return ::fdatasync(fd) == 0; }

// A length of 0 means up to the end of the file. This is only a head start: durability still needs
// syncData, so the result is ignored.
void startWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool removeName(const std::string& path) { return ::unlink(path.c_str()) == 0; }
