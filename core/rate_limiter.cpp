/*
 * Refills the bucket for the time since the last take, subtracts the bytes, and turns a negative
 * balance into a wait.
 */
#include "core/rate_limiter.h"

#include <algorithm>

RateLimiter::RateLimiter(std::uint64_t bytesPerSecond)
    : rate_(static_cast<double>(bytesPerSecond)), burst_(rate_ / 10), tokens_(burst_) {}

std::chrono::nanoseconds RateLimiter::take(std::uint64_t bytes, Clock::time_point now) {
    if (rate_ <= 0) return std::chrono::nanoseconds(0);
    std::lock_guard lock(mutex_);
    if (started_ && now > last_) {
        double elapsed = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
    }
    // Never moves back, so a late caller with an older now cannot earn the same time twice.
    if (!started_ || now > last_) last_ = now;
    started_ = true;
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ >= 0) return std::chrono::nanoseconds(0);
    // At 1000 bytes per second, a debt of 200 waits 200 ms.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(-tokens_ / rate_ * 1e9));
}
