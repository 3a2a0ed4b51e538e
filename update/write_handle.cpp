/*
 * Keeps one descriptor behind one mutex, held for each method's whole body, so closing waits out a
 * running write and writes after it return false until the next adopt.
 */
#include "update/write_handle.h"

#include "platform/file_status.h"

#include "platform/descriptor_io.h"

// The answer can be outdated once the lock is released, so writeAt tests the descriptor again
// itself.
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
    return fd_ && writeAllAt(fd_.get(), data, size, offset);
}

void WriteHandle::close() {
    std::lock_guard lock(lock_);
    fd_.reset();
}

std::uint64_t WriteHandle::closeTakingTime() {
    std::lock_guard lock(lock_);
    if (!fd_) return 0;
    const auto status = statusOf(fd_.get());
    // Must follow statusOf, which needs the descriptor still open.
    fd_.reset();
    return status ? status->writeTime : 0;
}

void WriteHandle::startWriteback() {
    std::lock_guard lock(lock_);
    // Without the leading :: the name would find this method, which takes no argument.
    if (fd_) ::startWriteback(fd_.get());
}

UniqueFd WriteHandle::duplicate() const {
    std::lock_guard lock(lock_);
    return fd_ ? duplicateDescriptor(fd_.get()) : UniqueFd();
}
