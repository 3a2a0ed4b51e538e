/*
 * Checks the maintenance clocks: how seconds are printed, how one countdown runs, and when a
 * server's clock thread is started. The sleep function is passed in, so the tests run without real
 * waiting and can look at the clock text during each pause.
 */
#include "net/countdown.h"
#include "tests/support/stepped_sleeper.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

TEST(FormatClock, PrintsHoursMinutesSecondsWithTwoDigitsAtLeast) {
    EXPECT_EQ(formatClock(3724), "01:02:04");
    EXPECT_EQ(formatClock(0), "00:00:00");
    // The hours are not wrapped into days and simply grow wider: 360059 seconds are 100 hours and
    // 59 seconds.
    EXPECT_EQ(formatClock(100 * 3600 + 59), "100:00:59");
}

// Each round takes one second off, writes the clock and then sleeps, so 3725 first shows as
// 01:02:04 (3724) and the full starting value never appears.
TEST(RunCountdown, RewritesTheClockOncePerSecondUntilZero) {
    std::atomic<std::int32_t> seconds{3725};
    SharedText clock{"00:00:00"};
    std::vector<std::string> shown;
    int sleeps = 0;
    runCountdown(seconds, clock, [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 1000);
        shown.push_back(clock.get());
        // Set during the second sleep, so the next round counts down from 2 and shows 1, then 0.
        // The countdown has to read the shared counter anew each round; a private copy would go on
        // to 01:02:02.
        if (++sleeps == 2) seconds = 2;  // the status feed re-synchronises the counter
    });
    // Four entries mean four sleeps: zero is shown and slept on once before the loop ends.
    EXPECT_EQ(shown, (std::vector<std::string>{"01:02:04", "01:02:03", "00:00:01", "00:00:00"}));
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(clock.get(), "00:00:00");
}

TEST(StartDueClocks, StartsEachServersClockOnceAndOnlyWhenDue) {
    // Clock threads are detached and outlive the test, as the launcher's
    // record outlives them; so do the waits the test holds them in.
    static LauncherState* const record = new LauncherState();
    static SteppedSleeper* const waits = new SteppedSleeper();
    LauncherState& state = *record;
    state.mainServerMaintenanceSeconds = 0;
    state.newServerMaintenanceSeconds = 2;
    // std::ref makes the clock thread wait in this very sleeper, which the test then steps; a copy
    // would be out of its reach.
    startDueClocks(state, std::ref(*waits));
    EXPECT_TRUE(state.newServerClockStarted);
    EXPECT_FALSE(state.mainServerClockStarted);
    EXPECT_EQ(state.mainServerClock.get(), "00:00:00");

    // The clock may be read only once the thread is held in its wait, otherwise the check would
    // race with the write.
    ASSERT_TRUE(waits->standIn(1));
    EXPECT_EQ(state.newServerClock.get(), "00:00:01");
    ASSERT_TRUE(waits->standIn(2));
    EXPECT_EQ(state.newServerClock.get(), "00:00:00");
    EXPECT_EQ(state.newServerMaintenanceSeconds, 0);
    EXPECT_EQ(waits->waits(), (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(1000))));
    waits->open();  // the clock thread ends

    // A negative remainder is not due either, so no thread starts and the flag stays false.
    state.mainServerMaintenanceSeconds = -5;
    startDueClocks(state, std::ref(*waits));
    EXPECT_FALSE(state.mainServerClockStarted);
}
