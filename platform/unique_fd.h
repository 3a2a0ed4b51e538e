#pragma once

#include <cerrno>
#include <unistd.h>

// Owns one file descriptor and closes it when it goes. Closing keeps errno,
// so a failure that is being reported is not hidden by the cleanup.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Hands the descriptor to a new owner.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    void reset() {
        if (fd_ < 0) return;
        int saved = errno;
        ::close(fd_);
        fd_ = -1;
        errno = saved;
    }

    // Closes and tells whether the system reported the data written; for
    // files whose content matters. True when nothing was open.
    bool close() {
        if (fd_ < 0) return true;
        int fd = release();
        return ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};
