/*
 * Counts maintenance time down on one detached thread per server, sharing the counter and the
 * clock text with the rest of the launcher.
 */
#include "core/countdown.h"

#include "core/detached_threads.h"

#include <cstdio>
#include <thread>

// 3725 seconds become "01:02:05"; hours are not wrapped at 24.
std::string formatClock(std::int32_t seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buffer;
}

void runCountdown(std::atomic<std::int32_t>& seconds, SharedText& clock, const Sleeper& sleep) {
    while (seconds > 0) {
        // Taking the decrement's own result keeps the text true to this step even if another
        // thread changes the counter meanwhile.
        std::int32_t left = --seconds;
        clock.set(formatClock(left));
        sleep(std::chrono::milliseconds(1000));
    }
}

namespace {

void startClock(ServerPanel& server, const Sleeper& sleep) {
    if (server.clockStarted || server.maintenanceSeconds <= 0) return;
    // Set before the thread starts, so the next frame does not start a second clock.
    server.clockStarted = true;
    detachedThreads().start("maintenance clock",
                            [&server, sleep] { runCountdown(server.maintenanceSeconds, server.clock, sleep); });
}

}  // namespace

void startDueClocks(LauncherState& state, const Sleeper& sleep) {
    startClock(state.servers.second, sleep);
    startClock(state.servers.main, sleep);
}
