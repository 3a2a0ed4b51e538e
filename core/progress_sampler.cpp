/*
 * Samples a byte counter at most every half second for the amount and speed on display, and
 * formats sizes, speeds and percentages as text. sampleDone measures how far the meter moved since
 * the last call and adds that to a shared byte count, which sampleSpeed divides by the elapsed
 * time and clears. sampleSpeed therefore sees movement only through earlier sampleDone calls.
 * updatePermille works on the launcher state alone, and formatPercent prints what it stored.
 */
#include "core/progress_sampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

ProgressSampler::ProgressSampler(Clock::time_point start) : doneSampledAt_(start), speedSampledAt_(start) {}

// Rounds down to whole milliseconds: 499,999,999 ns gives 499, still short of the 500 both
// samplers wait for.
std::int64_t ProgressSampler::elapsedMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count() / 1000000;
}

std::uint64_t ProgressSampler::sampleDone(const TransferMeter& meter, Clock::time_point now) {
    // Runs on every call, before the half-second test, so sampleSpeed also gets the bytes of calls
    // that leave the shown amount alone.
    bytesSinceSample_ = bytesSinceSample_ + (meter.get() - lastSeen_);  // wraps when the meter went down
    lastSeen_ = meter.get();
    if (elapsedMs(doneSampledAt_, now) < 500) return shownDone_;
    shownDone_ = meter.get();
    doneSampledAt_ = now;
    return shownDone_;
}

std::uint64_t ProgressSampler::sampleSpeed(Clock::time_point now) {
    std::int64_t elapsed = elapsedMs(speedSampledAt_, now);
    if (elapsed < 500) return shownSpeed_;
    // Drops the oldest entry and frees slot 4 for the new measurement.
    for (int i = 0; i < 4; ++i) speedWindow_[i] = speedWindow_[i + 1].load();
    // 1,000,000 bytes in 500 ms give 2,000,000 bytes per second.
    double speed = static_cast<double>(bytesSinceSample_.load()) / static_cast<double>(elapsed) * 1000.0;
    // A wrapped count lands here: a meter falling from 1000 to 0 leaves 2^64 - 1000 bytes, over
    // 2^64 per second after 500 ms. Converting such a double would be undefined, so it becomes 0.
    std::uint64_t newest = speed >= 18446744073709551615.0 ? 0 : static_cast<std::uint64_t>(speed);
    speedWindow_[4] = newest > (1ULL << 30) ? 0 : newest;
    std::uint64_t best = 0;
    for (const auto& entry : speedWindow_) best = std::max(best, entry.load());
    shownSpeed_ = best;
    speedSampledAt_ = now;
    bytesSinceSample_ = 0;
    return best;
}

ProgressSampler& progressSampler() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static ProgressSampler* sampler = new ProgressSampler();
    return *sampler;
}

void updatePermille(LauncherState& state) {
    std::uint64_t total = state.progress.total;
    double quotient = static_cast<double>(state.progress.meter.get()) / static_cast<double>(total) * 1000.0;
    // A total of 0 divides to NaN or infinity; casting that, or anything beyond 32 bits, would be
    // undefined, so INT32_MIN stands in and ends as 0 below.
    std::int32_t p = (std::isfinite(quotient) && quotient > -2147483649.0 && quotient < 2147483648.0)
                         ? static_cast<std::int32_t>(quotient)
                         : INT32_MIN;
    // Compared as the unsigned value of the sign-extended quotient, so a
    // negative one counts as huge and is then shown as 0.
    auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(p));
    if (widened < state.progress.permille) return;
    if (p < 0 || total == 0) {
        state.progress.permille = 0;
    } else {
        state.progress.permille = std::min<std::uint64_t>(static_cast<std::uint64_t>(p), 1000);
    }
}

namespace {

// Stops at the last unit however large the amount: 5000 GB stays "5000.00 GB".
std::string formatScaled(double amount, double factor, double threshold, const char* const units[4]) {
    int unit = 0;
    while (amount >= threshold && unit < 3) {
        amount *= factor;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f %s", amount, units[unit]);
    return buffer;
}

}  // namespace

std::string formatSize(double bytes) {
    static const char* const units[4] = {"B", "KB", "MB", "GB"};
    return formatScaled(bytes, 1.0 / 1024.0, 1024.0, units);
}

std::string formatSpeed(double bytesPerSecond) {
    static const char* const units[4] = {"bps", "Kbps", "Mbps", "Gbps"};
    return formatScaled(bytesPerSecond * 8.0, 1.0 / 1000.0, 1000.0, units);
}

std::string formatPercent(const LauncherState& state) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", static_cast<double>(state.progress.permille.load()) / 10.0);
    return buffer;
}
