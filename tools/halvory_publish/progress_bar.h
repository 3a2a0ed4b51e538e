#pragma once

#include "tools/publisher/tree_publisher.h"

#include <atomic>
#include <cstdio>
#include <thread>

// "1.5 GiB", "312.0 KiB", "17 B".
std::string byteText(std::uint64_t bytes);

// Draws files, bytes and rate of a running publish on one terminal line,
// a few times a second, until it goes; then clears the line.
class ProgressBar {
public:
    ProgressBar(const publisher::PublishProgress& progress, std::FILE* terminal);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    void draw(double seconds);

    const publisher::PublishProgress& progress_;
    std::FILE* terminal_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
