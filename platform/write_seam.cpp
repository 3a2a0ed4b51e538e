/*
 * Sends a write of file data to a swappable function or to the system.
 */
#include "platform/write_seam.h"

#include <atomic>
#include <unistd.h>

namespace {

std::atomic<PositionedWriteCall> replaced{nullptr};

}  // namespace

ssize_t writeFileData(int fd, const void* data, std::size_t size, off_t offset) {
    // Loaded once, so that a replacement made meanwhile cannot change the pointer between the test
    // and the call.
    if (PositionedWriteCall call = replaced.load(std::memory_order_acquire)) return call(fd, data, size, offset);
    return offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
}

void replaceFileDataWrites(PositionedWriteCall call) { replaced.store(call, std::memory_order_release); }
