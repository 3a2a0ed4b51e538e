#pragma once

#include "core/launcher_state.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Starts a phase of an activity (the list, the check, the download, the
// unpacking, the launcher's own download): the meter at the amount already
// done, the total the phase counts towards (0 while it is not known). What
// is shown of the phase before starts afresh.
void startProgressPhase(LauncherState& state, std::uint64_t done, std::uint64_t total);

// What the progress panel shows of a phase, all from one reading of its counters.
struct ProgressSample {
    std::uint64_t done = 0;
    std::uint64_t total = 0;             // 0: not known, and no percentage is shown
    std::uint64_t permille = 0;          // done of total, at most 1000; 0 without a total
    std::optional<std::uint64_t> speed;  // bytes a second; nothing while it is not known
};

// Turns the counters of the phase under way into what the progress panel
// and the bar show. The bar follows every reading; the amounts, percentage
// and speed are refreshed every half second, so they can be read, and at
// once when a new phase began. Within a phase nothing moves back: the
// amount is the meter's highest reading (a failed part's bytes taken back
// do not show). The speed is the best of the last five half-second
// measurements, so a parallel download does not flicker between bursts; it
// is not known until the phase's first bytes arrive, and once they are all
// in it stays as it was measured. Used by one thread at a time.
class ProgressSampler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRefresh{500};

    // Reads the counters of state's phase and returns what to show.
    const ProgressSample& sample(const LauncherState& state, Clock::time_point now = Clock::now());
    // The same, refreshed now however recently it was.
    const ProgressSample& sampleNow(const LauncherState& state, Clock::time_point now = Clock::now());
    // The bar's position at the latest reading, in thousandths.
    std::uint64_t barPermille() const { return permilleOf(highest_, total_); }

private:
    struct Reading {
        std::uint64_t phase, meter, total;
    };
    static std::optional<Reading> read(const LauncherState& state);
    static std::uint64_t permilleOf(std::uint64_t done, std::uint64_t total);
    void take(const Reading& reading, Clock::time_point now, bool refreshNow);
    void show();

    std::uint64_t phase_ = 0;  // no phase is named 0: the first reading starts one
    std::uint64_t lastMeter_ = 0;
    std::uint64_t highest_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t arrivedSinceRefresh_ = 0;  // bytes the meter gained since the last refresh
    std::array<std::uint64_t, 5> speeds_{};  // the latest measurements, bytes a second, oldest first
    std::size_t measured_ = 0;               // how many of them are from this phase
    Clock::time_point refreshedAt_{};
    ProgressSample shown_;
};

// The process-wide sampler of the progress panel and bar; the frame loop's.
ProgressSampler& progressSampler();

// Moves state.progress.permille, the bar's position, to the process-wide
// sampler's reading of the phase; the main screen calls it once per frame.
void updatePermille(LauncherState& state);

// "1023.00 B", "1.00 KB", "1.50 MB" ... up to "GB".
std::string formatSize(double bytes);
// Bits per second: "1.00 Mbps" for 125000 bytes per second.
std::string formatSpeed(double bytesPerSecond);
// Thousandths as a percentage: "45.3%" for 453.
std::string formatPercent(std::uint64_t permille);
