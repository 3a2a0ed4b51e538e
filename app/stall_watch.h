#pragma once

#include "core/launcher_state.h"
#include "core/state_words.h"

#include <chrono>
#include <cstdint>
#include <string>

// What the watch compares from one look to the next.
struct RunMotion {
    std::uint64_t meter = 0;
    // Digests that move no meter (a download checked once the meter reached
    // its total, an archive's cached digest) take long on a large file.
    std::uint64_t digested = 0;
    StatusKey key = StatusKey::CheckUpdate;
    bool operator==(const RunMotion&) const = default;
};

// The run's motion as the state shows it now.
RunMotion runMotion(const LauncherState& state);

// Tells when an unattended update run has stopped moving: for the whole
// limit neither has the meter passed its highest in the phase nor the
// digested count moved, and the phase has not changed, whatever the phase. Time spent waiting for an answer to a
// question does not count.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watching starts at start, with the run's motion at that moment.
    StallWatch(std::chrono::seconds limit, Clock::time_point start, RunMotion motion)
        : limit_(limit), lastMove_(start), motion_(motion), highest_(motion.meter) {}

    // One look at the run. True when it has been still for the limit; the
    // watch then starts again from now.
    bool stalled(const RunMotion& motion, bool asking, Clock::time_point now);

private:
    std::chrono::seconds limit_;
    Clock::time_point lastMove_;
    RunMotion motion_;
    std::uint64_t highest_;  // the meter's highest in the phase
};

// What the run was doing in the phase of key, for a message: "fetching the
// file list", "checking the files", "downloading", "unpacking the files".
std::string runPhaseText(StatusKey key);
