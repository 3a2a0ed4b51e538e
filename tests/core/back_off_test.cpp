/*
 * Checks the pause for a given count of failures: zero for counts below one, then doubling from
 * the first pause up to a cap.
 */
#include "core/back_off.h"

#include <gtest/gtest.h>

using std::chrono::milliseconds;

TEST(BackOff, DoublesFromTheFirstPauseUpToTheLongest) {
    struct Case {
        int failures;
        milliseconds expected;
    } cases[] = {
        {-1, milliseconds(0)},   {0, milliseconds(0)},     {1, milliseconds(500)},   {2, milliseconds(1000)},
        {3, milliseconds(2000)}, {7, milliseconds(30000)}, {8, milliseconds(30000)}, {1000000, milliseconds(30000)},
    };
    // Seven failures would give 500 * 2^6 = 32000 ms, so 30000 is the cap at work; a million must
    // not overflow on the way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(backOff(c.failures, milliseconds(500), milliseconds(30000)), c.expected);
    }
    EXPECT_EQ(backOff(3, milliseconds(500), milliseconds(700)), milliseconds(700));  // capped, not doubled past
}
