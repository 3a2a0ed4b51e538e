#include "core/rate_limiter.h"

#include <gtest/gtest.h>

#include <queue>
#include <vector>

using namespace std::chrono_literals;

TEST(RateLimiter, LendsATenthOfASecondThenMakesTakersWaitOffTheirDebt) {
    RateLimiter limiter(1000);  // bytes a second; the bucket holds 100
    const auto t0 = RateLimiter::Clock::time_point{} + 1h;
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t bytes;
        std::chrono::milliseconds wait;
    } steps[] = {
        {0ms, 100, 0ms},    // the bucket
        {0ms, 100, 100ms},  // a tenth of a second in debt
        {100ms, 50, 50ms},  // the debt paid, 50 new
        {10s, 100, 0ms},    // idle time fills the bucket, never beyond it
        {10s, 1, 1ms},
    };
    for (const auto& step : steps)
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(limiter.take(step.bytes, t0 + step.at)),
                  step.wait)
            << step.at.count() << " ms";
    EXPECT_EQ(RateLimiter(0).take(1 << 30).count(), 0);
}

// Ten transfers that each take 16 KiB blocks as fast as the limiter lets
// them, in simulated time: together they get the rate, not ten times it, and
// not much less once some of them have finished.
TEST(RateLimiter, TheSumOfAllTakersHoldsTheRate) {
    for (int takers : {10, 3, 1}) {
        SCOPED_TRACE(takers);
        const std::uint64_t rate = 2 << 20;
        RateLimiter limiter(rate);
        const auto t0 = RateLimiter::Clock::time_point{} + 1h;
        using Entry = std::pair<RateLimiter::Clock::time_point, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> next;
        for (int i = 0; i < takers; ++i) next.push({t0, i});
        std::uint64_t taken = 0;
        while (next.top().first < t0 + 30s) {
            auto [now, taker] = next.top();
            next.pop();
            auto wait = limiter.take(16 * 1024, now);
            taken += 16 * 1024;
            next.push({now + wait + 1us, taker});
        }
        const double perSecond = static_cast<double>(taken) / 30;
        EXPECT_NEAR(perSecond, static_cast<double>(rate), rate * 0.01);
    }
}
