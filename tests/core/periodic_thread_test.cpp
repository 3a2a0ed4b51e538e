#include "core/periodic_thread.h"

#include "tests/support/eventually.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PeriodicThread, CallsTheWorkAgainAndAgainAndNeverAfterStop) {
    std::atomic<int> calls{0};
    PeriodicThread thread(1ms, [&] { ++calls; });
    EXPECT_TRUE(eventually([&] { return calls >= 3; }));
    thread.stop();
    const int stoppedAt = calls;
    thread.stop();  // a second stop, and the destructor's, do nothing
    EXPECT_EQ(calls, stoppedAt);
}

TEST(PeriodicThread, StopDoesNotWaitOutTheInterval) {
    std::atomic<int> calls{0};
    {
        // Were the stop to wait for the interval, this would not end.
        PeriodicThread thread(std::chrono::hours(24), [&] { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}
