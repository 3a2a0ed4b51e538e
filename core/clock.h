#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Waits and wall-clock readings go through these seams, so a test can run a
// thread's schedule without waiting for real time.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Wall-clock seconds since 1970.
using SecondsClock = std::function<std::int64_t()>;

std::int64_t systemSeconds();
void systemSleep(std::chrono::milliseconds duration);
