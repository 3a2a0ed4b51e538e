/*
 * Backs the clock seams with the system's wall clock and a real thread sleep.
 */
#include "core/clock.h"

#include <thread>

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void systemSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
