#pragma once

#include <atomic>
#include <cstdint>

// Why a run was asked to stop; the first cause given wins.
enum class StopCause : std::uint8_t {
    None,
    Requested,    // the player (CHECK FILES, Close) or the process ending
    GaveUp,       // nothing moved for too long
    NoDiskSpace,  // the player answered Cancel to the disk space question
};

// The stop token of the update runs: the process-wide flag every phase
// polls, and the cause the run's outcome reports. Whoever raises the flag
// without a cause (the window's buttons) counts as Requested.
class RunStop {
public:
    explicit RunStop(std::atomic<bool>& flag) : flag_(flag) {}

    void request(StopCause cause) {
        StopCause none = StopCause::None;
        cause_.compare_exchange_strong(none, cause);
        flag_ = true;
    }
    bool requested() const { return flag_; }
    StopCause cause() const {
        StopCause cause = cause_;
        return cause == StopCause::None && flag_ ? StopCause::Requested : cause;
    }
    // At the start of a run: nothing asked it to stop yet.
    void clear() {
        cause_ = StopCause::None;
        flag_ = false;
    }

private:
    std::atomic<bool>& flag_;
    std::atomic<StopCause> cause_{StopCause::None};
};
