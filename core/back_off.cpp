#include "core/back_off.h"

std::chrono::milliseconds backOff(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    if (failures <= 0) return std::chrono::milliseconds(0);
    std::chrono::milliseconds pause = first;
    for (int i = 1; i < failures && pause < longest; ++i) pause *= 2;
    return pause < longest ? pause : longest;
}
