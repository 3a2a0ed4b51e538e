#pragma once

#include "core/launcher_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// Turns the meter into what the progress panel shows: the amount done,
// refreshed every half second, and the best speed of the last five half-second
// measurements, so a parallel download does not flicker between bursts.
class ProgressSampler {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressSampler(Clock::time_point start = Clock::now());

    std::uint64_t sampleDone(const TransferMeter& meter, Clock::time_point now = Clock::now());
    std::uint64_t sampleSpeed(Clock::time_point now = Clock::now());

    // Resets at the start of the self-update and of the update run.
    void resetShownSpeed() { shownSpeed_ = 0; }
    void resetBytesSinceSample() { bytesSinceSample_ = 0; }
    void resetLastSeen() { lastSeen_ = 0; }
    void resetSpeedWindow() {
        for (auto& entry : speedWindow_) entry = 0;
    }

private:
    static std::int64_t elapsedMs(Clock::time_point from, Clock::time_point to);

    // Atomics only because the resets come from the worker thread; the
    // frame loop is the one reader.
    std::atomic<std::uint64_t> lastSeen_{0};
    std::atomic<std::uint64_t> bytesSinceSample_{0};
    std::atomic<std::uint64_t> shownDone_{0};
    std::atomic<Clock::time_point> doneSampledAt_;
    std::atomic<std::uint64_t> speedWindow_[5]{};
    std::atomic<std::uint64_t> shownSpeed_{0};
    std::atomic<Clock::time_point> speedSampledAt_;
};

// The process-wide sampler of the progress panel.
ProgressSampler& progressSampler();

// Moves state.progress.permille forward to meter / progress.total; it never
// moves back, and is 0 while there is no total.
void updatePermille(LauncherState& state);

// "1023.00 B", "1.00 KB", "1.50 MB" ... up to "GB".
std::string formatSize(double bytes);
// Bits per second: "1.00 Mbps" for 125000 bytes per second.
std::string formatSpeed(double bytesPerSecond);
// progress.permille as "45.3%".
std::string formatPercent(const LauncherState& state);
