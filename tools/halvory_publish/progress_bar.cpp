/*
 * Formats byte counts and draws the progress line from a thread of its own. The thread wakes about
 * every 200 ms, reads the shared progress counters and redraws the line in place. The constructor
 * starts it and the destructor stops and joins it, so the progress object must outlive the bar.
 */
#include "progress_bar.h"

#include <algorithm>
#include <chrono>
#include <string>

// Unit starts at -1 because the loop runs at least once for 1024 or more: 1536 becomes 1.5 with
// unit 0, "1.5 KiB". Beyond TiB the number just grows.
std::string byteText(std::uint64_t bytes) {
    static const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

ProgressBar::ProgressBar(const publisher::PublishProgress& progress, std::FILE* terminal)
    : progress_(progress), terminal_(terminal) {
    // Started in the body, when the members the thread uses are already initialised.
    thread_ = std::thread([this] {
        const auto start = std::chrono::steady_clock::now();
        while (!done_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            draw(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    });
}

ProgressBar::~ProgressBar() {
    // Flag, join, then clear: clearing before the join could let a last draw put the line back.
    done_ = true;
    thread_.join();
    std::fprintf(terminal_, "\r\033[K");
    std::fflush(terminal_);
}

void ProgressBar::draw(double seconds) {
    constexpr int kWidth = 30;
    const std::uint64_t files = progress_.filesDone, filesTotal = progress_.filesTotal;
    const std::uint64_t bytes = progress_.bytesDone, bytesTotal = progress_.bytesTotal;
    // Without totals there is nothing to divide by.
    if (filesTotal == 0 && bytesTotal == 0) return;
    const double part = bytesTotal ? static_cast<double>(bytes) / static_cast<double>(bytesTotal)
                                   : static_cast<double>(files) / static_cast<double>(filesTotal);
    // 50 of 200 bytes gives 0.25 * 30 = 7.5, so 7 marks. The clamp keeps the string length valid
    // whatever the counters say.
    const int filled = static_cast<int>(part * kWidth);
    std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kWidth)), '#');
    bar.resize(kWidth, '-');
    const auto rate = seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    std::fprintf(terminal_, "\r[%s] %llu/%llu files  %s/%s  %s/s\033[K", bar.c_str(),
                 static_cast<unsigned long long>(files), static_cast<unsigned long long>(filesTotal),
                 byteText(bytes).c_str(), byteText(bytesTotal).c_str(), byteText(rate).c_str());
    std::fflush(terminal_);
}
