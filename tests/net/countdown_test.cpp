#include "net/countdown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(FormatClock, PrintsHoursMinutesSecondsWithTwoDigitsAtLeast) {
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
        if (++sleeps == 2) seconds = 2;  // the status feed re-synchronises the counter
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"01:02:04", "01:02:03", "00:00:01", "00:00:00"}));
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(clock.get(), "00:00:00");
}

TEST(StartDueClocks, StartsEachServersClockOnceAndOnlyWhenDue) {
    // Clock threads are detached and outlive the test, as the launcher's
    // record outlives them.
    static LauncherState* const record = new LauncherState();
    LauncherState& state = *record;
    state.servers.main.maintenanceSeconds = 0;
    state.servers.second.maintenanceSeconds = 2;
    startDueClocks(state);
    EXPECT_TRUE(state.servers.second.clockStarted);
    EXPECT_FALSE(state.servers.main.clockStarted);
    EXPECT_EQ(state.servers.main.clock.get(), "00:00:00");

    for (int i = 0; i < 50 && state.servers.second.clock.is("00:00:00"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(state.servers.second.clock.get(), "00:00:01");

    state.servers.second.maintenanceSeconds = 0;  // let the clock thread finish
    state.servers.main.maintenanceSeconds = -5;
    startDueClocks(state);
    EXPECT_FALSE(state.servers.main.clockStarted);
}
