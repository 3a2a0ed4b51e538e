/*
 * Checks the inclusive byte ranges a download is split into, from their text form to the parts
 * still to fetch, and the step that follows for each source.
 */
#include "update/byte_range.h"
#include "update/fetch_plan.h"

#include <gtest/gtest.h>

#include <optional>

// The text form is what the Range header and the lists carry: anything
// else read back must be refused, never half taken.
TEST(ByteRange, ReadsBackOnlyItsOwnTextForm) {
    struct Case {
        const char* text;
        std::optional<ByteRange> expected;
    } cases[] = {
        {"0-2097151", ByteRange{0, 2097151}},
        {"5368709120-5368709120", ByteRange{5368709120ULL, 5368709120ULL}},
        {"18446744073709551614-18446744073709551615", ByteRange{18446744073709551614ULL, 18446744073709551615ULL}},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"5-", std::nullopt},
        {"-5", std::nullopt},
        {"9-3", std::nullopt},  // backwards
        {"1-2-3", std::nullopt},
        {"1 -2", std::nullopt},
        {"+1-2", std::nullopt},
        {"1-18446744073709551616", std::nullopt},  // past 64 bits
        {"bytes=0-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteRange::parse(c.text), c.expected) << c.text;
        if (c.expected) {
            // Accepted text must also print back unchanged; a refused case has no range to print.
            EXPECT_EQ(c.expected->text(), c.text);
        }
    }
}

TEST(FetchPlan, CutsTheDownloadIntoPartsAndKeepsOnlyThoseStillMissing) {
    FetchPlan plan;
    plan.length = 10;
    // Ten bytes in parts of 4 give 0-3, 4-7 and 8-9; the callback answers false for the one
    // starting at 4, which drops it.
    plan.planRanges(4, [](const ByteRange& range) { return range.first != 4; });
    ASSERT_EQ(plan.ranges.size(), 2U);
    EXPECT_EQ(plan.ranges[0], (ByteRange{0, 3}));
    EXPECT_EQ(plan.ranges[1], (ByteRange{8, 9}));  // the last part is short

    // The plan still holds two ranges here, so planning again must discard them, and a zero length
    // must yield no part even though the callback accepts everything.
    plan.length = 0;
    plan.planRanges(4, [](const ByteRange&) { return true; });
    EXPECT_TRUE(plan.ranges.empty());
}

TEST(FetchPlan, WhatFollowsTheDownloadDependsOnWhereTheBytesCameFrom) {
    EXPECT_EQ(whenComplete(FetchFrom::FileAsIs), WhenComplete::Install);
    EXPECT_EQ(whenComplete(FetchFrom::Archive), WhenComplete::Unpack);
    EXPECT_EQ(whenComplete(FetchFrom::ResourceArchive), WhenComplete::InstallAndUnpack);
}
