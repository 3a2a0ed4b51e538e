#pragma once

#include "core/state_words.h"

#include <chrono>
#include <cstdint>
#include <string>

// Tells when an unattended update run has stopped moving: for the whole
// limit the meter has not moved and the phase has not changed, whatever the
// phase. Time spent waiting for an answer to a question does not count.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watching starts at start, with the run's meter and phase at that moment.
    StallWatch(std::chrono::seconds limit, Clock::time_point start, std::uint64_t meter, StatusKey key)
        : limit_(limit), lastMove_(start), meter_(meter), key_(key) {}

    // One look at the run. True when it has been still for the limit; the
    // watch then starts again from now.
    bool stalled(std::uint64_t meter, StatusKey key, bool asking, Clock::time_point now);

private:
    std::chrono::seconds limit_;
    Clock::time_point lastMove_;
    std::uint64_t meter_;
    StatusKey key_;
};

// What the run was doing in the phase of key, for a message: "fetching the
// file list", "checking the files", "downloading", "unpacking the files".
std::string runPhaseText(StatusKey key);
