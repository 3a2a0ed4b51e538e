#pragma once

#include "platform/write_seam.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

// A disk that fills up, on cue: writes to files whose path holds the marker
// land short or fail with ENOSPC, call by call, as the steps say (bytes that
// land; 0: ENOSPC); after the steps, and for every other file, writes go
// through. Put in place for the fixture's lifetime.
class FillingDisk {
public:
    FillingDisk(std::string marker, std::vector<long> steps) {
        marker_ = std::move(marker);
        steps_ = std::move(steps);
        next_ = 0;
        replaceFileDataWrites(&write);
    }
    ~FillingDisk() { replaceFileDataWrites(nullptr); }
    FillingDisk(const FillingDisk&) = delete;
    FillingDisk& operator=(const FillingDisk&) = delete;

    // Writes to the marked files so far.
    std::size_t calls() const { return next_; }

private:
    static ssize_t write(int fd, const void* data, std::size_t size, off_t offset) {
        char link[512];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        const bool marked =
            length > 0 && std::string(link, static_cast<std::size_t>(length)).find(marker_) != std::string::npos;
        if (marked) {
            const std::size_t step = next_++;
            if (step < steps_.size()) {
                if (steps_[step] == 0) {
                    errno = ENOSPC;
                    return -1;
                }
                size = std::min(size, static_cast<std::size_t>(steps_[step]));
            }
        }
        return offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    }

    static inline std::string marker_;
    static inline std::vector<long> steps_;
    static inline std::atomic<std::size_t> next_{0};
};
