#include "update/write_handle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

bool WriteHandle::isOpen() const {
    std::lock_guard lock(lock_);
    return static_cast<bool>(fd_);
}

void WriteHandle::adopt(UniqueFd fd) {
    std::lock_guard lock(lock_);
    fd_ = std::move(fd);
}

bool WriteHandle::writeAt(const char* data, std::size_t size, std::uint64_t offset) {
    std::lock_guard lock(lock_);
    if (!fd_) return false;
    while (size > 0) {
        ssize_t n = ::pwrite(fd_.get(), data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

void WriteHandle::close() {
    std::lock_guard lock(lock_);
    fd_.reset();
}

UniqueFd WriteHandle::duplicate() const {
    std::lock_guard lock(lock_);
    return fd_ ? UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)) : UniqueFd();
}
