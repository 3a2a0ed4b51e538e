#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP: the player's Ctrl-C, a shutdown, a closed
// terminal or logout. The first one calls onSignal(number) on a thread of
// its own, where the program may end as its Close does; a second one ends
// the process at once with 128 + its number. Set once, before the work
// that must be stopped cleanly begins.
void watchTerminationSignals(std::function<void(int number)> onSignal);

// "SIGINT" for SIGINT and so on.
const char* terminationSignalName(int number);
