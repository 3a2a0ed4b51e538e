#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// The open write handle of one download. The threads that write its parts
// and the exit that closes it meet here; the lock serializes the writes and
// the closing, so a part is never written into a closed file.
class WriteHandle {
public:
    bool isOpen() const;
    void adopt(UniqueFd fd);
    // All of data at offset with positioned writes; false when nothing is
    // open or a write fails (errno tells why).
    bool writeAt(const char* data, std::size_t size, std::uint64_t offset);
    void close();
    // Closes it, first reading its last-write time (lastWriteTime's count);
    // 0 when nothing was open or the time cannot be read.
    std::uint64_t closeTakingTime();
    // Starts the writeback of what was written (descriptor_io.h).
    void startWriteback();
    // A second descriptor of the open file, for syncing it after it was
    // closed here; empty when nothing is open.
    UniqueFd duplicate() const;

private:
    mutable std::mutex lock_;
    UniqueFd fd_;
};
