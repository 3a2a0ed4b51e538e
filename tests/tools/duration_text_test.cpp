/*
 * Checks that durationSeconds reads a whole number with d, h, m, s or no unit as seconds, and
 * gives nullopt for malformed or too large input.
 */
#include "tools/publisher/duration_text.h"

#include <gtest/gtest.h>

using publisher::durationSeconds;

TEST(DurationText, TakesDaysHoursMinutesAndSecondsAndNothingElse) {
    // 99999999999 days are about 8.6e15 seconds, which an int64 could hold, yet nullopt is
    // expected: the accepted range ends earlier.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"7d", 7 * 86400},
        {"12h", 12 * 3600},
        {"90m", 5400},
        {"3600s", 3600},
        {"3600", 3600},
        {"0", 0},
        {"", std::nullopt},
        {"d", std::nullopt},
        {"-1d", std::nullopt},
        {"7 d", std::nullopt},
        {"1w", std::nullopt},
        {"1.5h", std::nullopt},
        {"99999999999d", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(durationSeconds(text), seconds) << text;
}
