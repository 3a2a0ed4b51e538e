#include "core/progress_sampler.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Clock = ProgressSampler::Clock;

TEST(FormatTexts, FollowTheUnitAndRoundingRules) {
    struct Case {
        double amount;
        const char* size;
        const char* speed;
    } cases[] = {
        {0, "0.00 B", "0.00 bps"},
        {1023, "1023.00 B", "8.18 Kbps"},
        {1024, "1.00 KB", "8.19 Kbps"},
        {1572864, "1.50 MB", "12.58 Mbps"},
        {125000, "122.07 KB", "1.00 Mbps"},
        {1099511627776.0 * 3, "3072.00 GB", "26388.28 Gbps"},  // the last unit holds any amount
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSize(c.amount), c.size) << c.amount;
        EXPECT_EQ(formatSpeed(c.amount), c.speed) << c.amount;
    }
    LauncherState state;
    for (auto [permille, text] : {std::pair{453, "45.3%"}, {0, "0.0%"}, {1000, "100.0%"}}) {
        state.progress.permille = permille;
        EXPECT_EQ(formatPercent(state), text);
    }
}

TEST(UpdatePermille, MovesOnlyForwardAndIsZeroWithoutTotal) {
    LauncherState state;
    struct Step {
        std::uint64_t meter, total, expected;
    } steps[] = {
        {500, 0, 0},                           // no total: 0 whatever the meter says
        {250, 1000, 250}, {100, 1000, 250},    // meter taken back: the bar stays
        {999, 1000, 999}, {5000, 1000, 1000},  // capped
        {0, 0, 0},                             // a new activity resets through a zero total
        {1, 3, 333},
    };
    for (const auto& s : steps) {
        state.progress.meter.set(s.meter);
        state.progress.total = s.total;
        updatePermille(state);
        EXPECT_EQ(state.progress.permille, s.expected) << s.meter << "/" << s.total;
    }
}

TEST(ProgressSampler, RefreshesTheShownAmountEveryHalfSecond) {
    Clock::time_point t0{};
    ProgressSampler sampler(t0);
    TransferMeter meter;
    meter.set(100);
    EXPECT_EQ(sampler.sampleDone(meter, t0 + 100ms), 0U);
    EXPECT_EQ(sampler.sampleDone(meter, t0 + 500ms), 100U);
    meter.set(300);
    EXPECT_EQ(sampler.sampleDone(meter, t0 + 900ms), 100U);
    EXPECT_EQ(sampler.sampleDone(meter, t0 + 1000ms), 300U);
    EXPECT_EQ(sampler.sampleDone(meter, t0 - 1000ms), 300U);  // a clock going back counts as too early
}

TEST(ProgressSampler, ShowsTheBestOfTheLastFiveSpeedsThenDropsToZero) {
    Clock::time_point t{};
    ProgressSampler sampler(t);
    TransferMeter meter;
    auto tick = [&](std::uint64_t added) {
        meter.add(added);
        t += 500ms;
        sampler.sampleDone(meter, t);
        return sampler.sampleSpeed(t);
    };
    EXPECT_EQ(tick(1000), 2000U);
    EXPECT_EQ(tick(5000), 10000U);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tick(0), 10000U);  // stalled: the best stays in the window
    EXPECT_EQ(tick(0), 0U);                                  // the burst left the window
    EXPECT_EQ(sampler.sampleSpeed(t + 100ms), 0U);           // within half a second: unchanged

    EXPECT_EQ(tick(1ULL << 30), 0U);  // above 1 GiB per second counts as nonsense
}

TEST(ProgressSampler, MeterGoingDownDoesNotPoisonTheSpeed) {
    Clock::time_point t{};
    ProgressSampler sampler(t);
    TransferMeter meter;
    meter.set(4096);
    sampler.sampleDone(meter, t);
    meter.subtract(4096);  // a failed part's bytes taken back
    sampler.sampleDone(meter, t + 100ms);
    meter.add(8192);
    sampler.sampleDone(meter, t + 200ms);
    EXPECT_EQ(sampler.sampleSpeed(t + 500ms), 8192U * 2);
}
