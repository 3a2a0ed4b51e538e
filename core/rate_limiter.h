#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

// One download rate limit shared by every transfer: a token bucket that
// lets bytes run into debt and tells each taker how long to wait it off, so
// that whichever transfers are running share the whole rate between them.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no limit. The bucket holds a tenth of a second's bytes.
    explicit RateLimiter(std::uint64_t bytesPerSecond);

    // Takes bytes that arrived at now; the time the taker must wait before
    // taking more, zero when the rate allows them.
    std::chrono::nanoseconds take(std::uint64_t bytes, Clock::time_point now = Clock::now());

private:
    std::mutex mutex_;
    double rate_;
    double burst_;
    double tokens_;
    Clock::time_point last_{};
    bool started_ = false;
};
