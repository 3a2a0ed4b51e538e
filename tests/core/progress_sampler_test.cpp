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
    for (auto [permille, text] : {std::pair{453, "45.3%"}, {0, "0.0%"}, {1000, "100.0%"}})
        EXPECT_EQ(formatPercent(permille), text);
}

namespace {

// A sampler read on a clock of the test's own.
struct SamplerTest : testing::Test {
    LauncherState state;
    ProgressSampler sampler;
    Clock::time_point now{std::chrono::hours(1)};

    const ProgressSample& after(Clock::duration wait) {
        now += wait;
        return sampler.sample(state, now);
    }
};

}  // namespace

// The check ends at its total; the download that follows resumes 797.34 KB
// of 19.09 MB. Its first frame shows those, and the percentage of those,
// not the check's full bar nor its last amount.
TEST_F(SamplerTest, ANewPhaseShowsItsOwnAmountsAndPercentageAtOnce) {
    startProgressPhase(state, 0, 8 * 1024 * 1024);
    after(0ms);
    state.progress.meter.set(8 * 1024 * 1024);
    EXPECT_EQ(after(600ms).permille, 1000U);
    EXPECT_EQ(sampler.barPermille(), 1000U);

    startProgressPhase(state, 816476, 20017316);
    const ProgressSample& shown = after(10ms);
    EXPECT_EQ(formatSize(static_cast<double>(shown.done)), "797.34 KB");
    EXPECT_EQ(formatSize(static_cast<double>(shown.total)), "19.09 MB");
    EXPECT_EQ(formatPercent(shown.permille), "4.0%");
    EXPECT_EQ(sampler.barPermille(), 40U);  // the bar starts the phase where it stands
    EXPECT_FALSE(shown.speed);              // nothing measured of this phase yet
}

// A delta's download fetched in less than the half second between two
// refreshes: the amount shown is the delta's, never the check's last one.
TEST_F(SamplerTest, AShortPhaseNeverShowsTheAmountOfThePhaseBefore) {
    startProgressPhase(state, 0, 5000);
    after(0ms);
    state.progress.meter.set(11);
    EXPECT_EQ(after(500ms).done, 11U);
    startProgressPhase(state, 0, 501760);
    EXPECT_EQ(after(100ms).done, 0U);
    state.progress.meter.set(501760);
    after(100ms);
    EXPECT_EQ(sampler.sampleNow(state, now).done, 501760U);
    EXPECT_EQ(after(400ms).done, 501760U);
}

// The list arrives before its size is known: no total, so no percentage.
TEST_F(SamplerTest, APhaseWithoutATotalHasNoPercentage) {
    startProgressPhase(state, 0, 0);
    state.progress.meter.set(4160);
    const ProgressSample& shown = after(0ms);
    EXPECT_EQ(shown.done, 4160U);
    EXPECT_EQ(shown.total, 0U);
    EXPECT_EQ(shown.permille, 0U);
    EXPECT_EQ(sampler.barPermille(), 0U);
}

// Within a phase the amount is refreshed every half second and the
// percentage always goes with it; the bar follows every reading.
TEST_F(SamplerTest, AmountAndPercentageComeFromOneReading) {
    startProgressPhase(state, 0, 1000);
    EXPECT_EQ(after(0ms).done, 0U);
    state.progress.meter.set(100);
    EXPECT_EQ(after(100ms).done, 0U);
    EXPECT_EQ(sampler.barPermille(), 100U);
    EXPECT_EQ(after(400ms).done, 100U);
    state.progress.meter.set(300);
    const ProgressSample& early = after(400ms);
    EXPECT_EQ(early.done, 100U);
    EXPECT_EQ(early.permille, 100U);
    EXPECT_EQ(sampler.barPermille(), 300U);
    const ProgressSample& late = after(100ms);
    EXPECT_EQ(late.done, 300U);
    EXPECT_EQ(late.permille, 300U);
    state.progress.meter.set(900);
    EXPECT_EQ(sampler.sample(state, now - 1000ms).done, 300U);  // a clock going back counts as too early
}

// A failed part's bytes taken back: nothing moves back until the meter
// passes its highest reading again.
TEST_F(SamplerTest, NothingMovesBackWithinAPhase) {
    startProgressPhase(state, 0, 1000);
    after(0ms);
    state.progress.meter.set(250);
    EXPECT_EQ(after(500ms).permille, 250U);
    state.progress.meter.subtract(150);
    const ProgressSample& taken = after(500ms);
    EXPECT_EQ(taken.done, 250U);
    EXPECT_EQ(taken.permille, 250U);
    EXPECT_EQ(sampler.barPermille(), 250U);
    state.progress.meter.set(999);
    EXPECT_EQ(after(500ms).permille, 999U);
    state.progress.meter.set(5000);
    EXPECT_EQ(after(500ms).permille, 1000U);  // capped
}

TEST_F(SamplerTest, SpeedIsTheBestOfTheLastFiveMeasurementsOnceBytesArrive) {
    startProgressPhase(state, 0, 100000);
    after(0ms);
    EXPECT_FALSE(after(500ms).speed);  // connecting: nothing is known of the speed
    auto tick = [&](std::uint64_t added) {
        state.progress.meter.add(added);
        return after(500ms).speed;
    };
    EXPECT_EQ(tick(1000), 2000U);
    EXPECT_EQ(tick(5000), 10000U);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tick(0), 10000U);   // stalled: the best stays in the window
    EXPECT_EQ(tick(0), 0U);                                   // a stall that lasts is shown as one
    EXPECT_EQ(sampler.sample(state, now + 100ms).speed, 0U);  // within half a second: unchanged
}

// Bytes taken back and fetched again arrived twice: the speed is what came
// over the wire, never a jump from the meter going down.
TEST_F(SamplerTest, TheMeterGoingDownDoesNotPoisonTheSpeed) {
    startProgressPhase(state, 0, 100000);
    after(0ms);
    state.progress.meter.set(4096);
    after(100ms);
    state.progress.meter.subtract(4096);
    after(100ms);
    state.progress.meter.add(8192);
    after(100ms);
    EXPECT_EQ(after(200ms).speed, (4096U + 8192U) * 2);
}

// Once every byte of the phase is in, the speed stays as it was measured
// instead of dropping to nothing arriving.
TEST_F(SamplerTest, TheSpeedStaysOnceThePhaseIsComplete) {
    startProgressPhase(state, 0, 3000);
    after(0ms);
    state.progress.meter.set(1000);
    EXPECT_EQ(after(500ms).speed, 2000U);
    state.progress.meter.set(3000);
    EXPECT_EQ(after(500ms).speed, 4000U);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(after(500ms).speed, 4000U);
    startProgressPhase(state, 0, 3000);
    EXPECT_FALSE(after(500ms).speed);  // the next phase measures afresh
}

// A resumed download starts at what is on disk: those bytes did not arrive now.
TEST_F(SamplerTest, WhatAPhaseStartsWithIsNoSpeed) {
    startProgressPhase(state, 0, 100);
    after(0ms);
    startProgressPhase(state, 900 * 1024 * 1024, 1024 * 1024 * 1024);
    after(100ms);
    state.progress.meter.add(500);
    EXPECT_EQ(after(500ms).speed, 1000U);
}

// A reading never pairs the counters of two phases: while a phase start is
// being written, what was shown stays.
TEST_F(SamplerTest, APhaseBeingStartedIsNotRead) {
    startProgressPhase(state, 700, 1000);
    EXPECT_EQ(after(0ms).done, 700U);
    const std::uint64_t phase = state.progress.phase;
    state.progress.phase = phase + 1;  // as startProgressPhase leaves it between its writes
    state.progress.meter.set(5);
    EXPECT_EQ(after(600ms).done, 700U);
    EXPECT_EQ(sampler.barPermille(), 700U);
    state.progress.total = 10;
    state.progress.phase = phase + 2;
    EXPECT_EQ(after(10ms).permille, 500U);
}

// Each record's counters are a phase of their own to a sampler that read another's.
TEST_F(SamplerTest, AnotherRecordIsAnotherPhase) {
    startProgressPhase(state, 900, 1000);
    after(0ms);
    LauncherState other;
    other.progress.total = 1000;
    other.progress.meter.set(20);
    EXPECT_EQ(sampler.sample(other, now + 10ms).done, 20U);
    EXPECT_EQ(sampler.barPermille(), 20U);
}

TEST(UpdatePermille, PutsTheBarOfTheProcessWideSamplerInTheState) {
    LauncherState state;
    startProgressPhase(state, 333, 1000);
    updatePermille(state);
    EXPECT_EQ(state.progress.permille, 333U);
    state.progress.meter.set(100);  // taken back: the bar stays
    updatePermille(state);
    EXPECT_EQ(state.progress.permille, 333U);
    startProgressPhase(state, 100, 0);  // no total: an empty bar
    updatePermille(state);
    EXPECT_EQ(state.progress.permille, 0U);
}
