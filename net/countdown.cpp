/*
 * Counts maintenance times down on detached threads, writing each remaining time as clock text
 * once per sleep.
 */
#include "net/countdown.h"

#include <cstdio>
#include <thread>

std::string formatClock(std::int32_t seconds) {
    char buffer[48];
    // 3725 seconds become "01:02:05".
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buffer;
}

void runCountdown(std::atomic<std::int32_t>& seconds, SharedText& clock, const Sleeper& sleep) {
    while (seconds > 0) {
        std::int32_t left = --seconds;
        clock.set(formatClock(left));
        sleep(std::chrono::milliseconds(1000));
    }
}

namespace {

void startClock(std::atomic<bool>& started, std::atomic<std::int32_t>& seconds, SharedText& clock,
                const Sleeper& sleep) {
    if (started || seconds <= 0) return;
    // Set before the thread starts, so the next call does not start a second countdown.
    started = true;
    // The thread holds references to the counter and text, so the state must outlive it; sleep is
    // copied.
    std::thread([&seconds, &clock, sleep] { runCountdown(seconds, clock, sleep); }).detach();
}

}  // namespace

void startDueClocks(LauncherState& state, const Sleeper& sleep) {
    startClock(state.newServerClockStarted, state.newServerMaintenanceSeconds, state.newServerClock, sleep);
    startClock(state.mainServerClockStarted, state.mainServerMaintenanceSeconds, state.mainServerClock, sleep);
}
