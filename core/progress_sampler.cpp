#include "core/progress_sampler.h"

#include <algorithm>
#include <cstdio>

void startProgressPhase(LauncherState& state, std::uint64_t done, std::uint64_t total) {
    auto& progress = state.progress;
    const std::uint64_t phase = newProgressPhase();
    // Odd while the counters change, so that no reading pairs the new
    // meter with the old total, or the reverse.
    progress.phase = phase + 1;
    progress.meter.set(done);
    progress.total = total;
    progress.phase = phase;
}

std::optional<ProgressSampler::Reading> ProgressSampler::read(const LauncherState& state) {
    const auto& progress = state.progress;
    const std::uint64_t phase = progress.phase;
    if (phase % 2 != 0) return std::nullopt;
    Reading reading{phase, progress.meter.get(), progress.total};
    if (progress.phase != phase) return std::nullopt;
    return reading;
}

std::uint64_t ProgressSampler::permilleOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    const double quotient = static_cast<double>(done) / static_cast<double>(total) * 1000.0;
    return static_cast<std::uint64_t>(std::min(quotient, 1000.0));
}

const ProgressSample& ProgressSampler::sample(const LauncherState& state, Clock::time_point now) {
    if (auto reading = read(state)) take(*reading, now, false);
    return shown_;
}

const ProgressSample& ProgressSampler::sampleNow(const LauncherState& state, Clock::time_point now) {
    if (auto reading = read(state)) take(*reading, now, true);
    return shown_;
}

void ProgressSampler::take(const Reading& reading, Clock::time_point now, bool refreshNow) {
    if (reading.phase != phase_) {
        phase_ = reading.phase;
        lastMeter_ = highest_ = reading.meter;
        total_ = reading.total;
        arrivedSinceRefresh_ = 0;
        measured_ = 0;
        refreshedAt_ = now;
        show();
        return;
    }
    // Only what the meter gains is speed: bytes taken back (a failed part)
    // arrived all the same, and arrive again when they are fetched again.
    if (reading.meter > lastMeter_) arrivedSinceRefresh_ += reading.meter - lastMeter_;
    lastMeter_ = reading.meter;
    highest_ = std::max(highest_, reading.meter);
    total_ = reading.total;
    // A clock that went back counts as too early.
    if (now - refreshedAt_ >= kRefresh) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - refreshedAt_).count();
        // Before the first bytes nothing is known of the speed; after the
        // last ones the speed they came at stays.
        const bool allIn = total_ > 0 && highest_ >= total_;
        if (arrivedSinceRefresh_ > 0 || (measured_ > 0 && !allIn)) {
            std::rotate(speeds_.begin(), speeds_.begin() + 1, speeds_.end());
            speeds_.back() = static_cast<std::uint64_t>(static_cast<double>(arrivedSinceRefresh_) /
                                                        static_cast<double>(elapsed) * 1000.0);
            measured_ = std::min(measured_ + 1, speeds_.size());
        }
        arrivedSinceRefresh_ = 0;
        refreshedAt_ = now;
        show();
    } else if (refreshNow) {
        show();
    }
}

void ProgressSampler::show() {
    shown_.done = highest_;
    shown_.total = total_;
    shown_.permille = permilleOf(highest_, total_);
    shown_.speed.reset();
    if (measured_ > 0)
        shown_.speed = *std::max_element(speeds_.end() - static_cast<std::ptrdiff_t>(measured_), speeds_.end());
}

ProgressSampler& progressSampler() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static ProgressSampler* sampler = new ProgressSampler();
    return *sampler;
}

void updatePermille(LauncherState& state) {
    ProgressSampler& sampler = progressSampler();
    sampler.sample(state);
    state.progress.permille = sampler.barPermille();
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

std::string formatPercent(std::uint64_t permille) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", static_cast<double>(permille) / 10.0);
    return buffer;
}
