/*
 * Checks the clock text, the countdown loop and the start of clock threads without waiting for
 * real seconds. The sleep is passed in as a function, so a test can look at the clock at each
 * pause or change the counter in between.
 */
#include "core/countdown.h"
#include "tests/support/stepped_sleeper.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

TEST(FormatClock, PrintsHoursMinutesSecondsWithTwoDigitsAtLeast) {
    // 3724 is 1 * 3600 + 2 * 60 + 4. Hours do not wrap at a day or at two digits.
    EXPECT_EQ(formatClock(3724), "01:02:04");
    EXPECT_EQ(formatClock(0), "00:00:00");
    EXPECT_EQ(formatClock(100 * 3600 + 59), "100:00:59");
}

TEST(RunCountdown, RewritesTheClockOncePerSecondUntilZero) {
    std::atomic<std::int32_t> seconds{3725};
    SharedText clock{"00:00:00"};
    std::vector<std::string> shown;
    int sleeps = 0;
    runCountdown(seconds, clock, [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 1000);
        shown.push_back(clock.get());
        // The loop lowers the counter and writes the clock before it sleeps, so 3725 first shows
        // as 01:02:04. Setting 2 during the second pause makes the next texts 00:00:01 and
        // 00:00:00, which proves that the counter is read afresh each round.
        if (++sleeps == 2) seconds = 2;  // the status feed re-synchronises the counter
    });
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
    state.servers.main.maintenanceSeconds = 0;
    state.servers.second.maintenanceSeconds = 2;
    // std::ref makes the clock thread use this very sleeper rather than a copy, so the test can
    // follow its waits.
    startDueClocks(state, std::ref(*waits));
    EXPECT_TRUE(state.servers.second.clockStarted);
    EXPECT_FALSE(state.servers.main.clockStarted);
    EXPECT_EQ(state.servers.main.clock.get(), "00:00:00");

    // The clock is read while its thread stands in a wait; two seconds have already become one by
    // the first.
    ASSERT_TRUE(waits->standIn(1));
    EXPECT_EQ(state.servers.second.clock.get(), "00:00:01");
    ASSERT_TRUE(waits->standIn(2));
    EXPECT_EQ(state.servers.second.clock.get(), "00:00:00");
    EXPECT_EQ(state.servers.second.maintenanceSeconds, 0);
    EXPECT_EQ(waits->waits(), (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(1000))));
    waits->open();  // the clock thread ends

    // A negative remainder counts as not due, just like zero.
    state.servers.main.maintenanceSeconds = -5;
    startDueClocks(state, std::ref(*waits));
    EXPECT_FALSE(state.servers.main.clockStarted);
}
