/*
 * Sends the bytes of a published file to memory or to a file descriptor. FileSink gathers small
 * writes in a buffer and keeps the file position in offset_, not in the descriptor, so overwrite()
 * and cut() flush before they touch the file. Its destructor does not flush: the caller has to
 * call flush() after the last write.
 */
#include "tools/publisher/archive_sink.h"

#include "tools/publisher/publish_error.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace publisher {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

void StringSink::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    bytes_.replace(static_cast<std::size_t>(offset), size, data, size);
}

FileSink::FileSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) { buffer_.reserve(kBufferSize); }

void FileSink::fail() const { throw PublishError("cannot write '" + name_ + "': " + std::strerror(errno)); }

void FileSink::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        // An interrupted call is repeated, and a short write moves the loop on by what was taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail();
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void FileSink::write(const char* data, std::size_t size) {
    // Flushing first keeps the order: a large block then goes straight to offset_ with nothing
    // buffered before it.
    if (buffer_.size() + size > kBufferSize) flush();
    if (size >= kBufferSize) {
        writeAt(offset_, data, size);  // large blocks skip the buffer
        offset_ += size;
        return;
    }
    buffer_.append(data, size);
}

void FileSink::flush() {
    writeAt(offset_, buffer_.data(), buffer_.size());
    offset_ += buffer_.size();
    buffer_.clear();
}

void FileSink::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    // The range may still lie in the buffer, and a later flush would write the old bytes over the
    // new ones.
    flush();
    writeAt(offset, data, size);
}

void FileSink::cut(std::uint64_t size) {
    flush();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail();
    offset_ = size;
}

}  // namespace publisher
