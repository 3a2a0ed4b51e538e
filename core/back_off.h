#pragma once

#include <chrono>

// The pause before the next try after `failures` tries in a row failed:
// none before the first failure, then `first`, doubling up to `longest`.
std::chrono::milliseconds backOff(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest);
