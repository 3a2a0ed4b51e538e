#pragma once

#include "core/clock.h"
#include "core/launcher_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// "HH:MM:SS", at least two digits each (hours above 99 take three).
std::string formatClock(std::int32_t seconds);

// Body of a maintenance clock thread: once a second, one second less and the
// clock text rewritten, until the counter reaches 0.
void runCountdown(std::atomic<std::int32_t>& seconds, SharedText& clock, const Sleeper& sleep);

// Frame loop, each frame of the main screen: starts the clock of the "New:"
// and then the "Main:" server when its counter is positive, once per process.
// The clock threads wait with sleep.
void startDueClocks(LauncherState& state, const Sleeper& sleep = systemSleep);
