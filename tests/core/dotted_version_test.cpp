/*
 * Checks that versions compare as numbers, so 1.10 comes after 1.9, and that missing parts count
 * as zero, so 1.4 equals 1.4.0. A malformed version gives nullopt instead of an order.
 */
#include "core/dotted_version.h"

#include <gtest/gtest.h>

TEST(DottedVersion, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {
        {"1.4.7", "1.4.7", 0},   {"1.4.7", "1.4.8", -1}, {"1.10", "1.9", 1},   {"1.4", "1.4.0", 0},
        {"2", "1.99.99", 1},     {"1.4.7", "1.4.7.1", -1}, {"", "1.0", std::nullopt},
        {"1..4", "1.4", std::nullopt}, {"1.4.", "1.4", std::nullopt}, {"1.4a", "1.4", std::nullopt},
        {"-1", "1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compareDottedVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}
