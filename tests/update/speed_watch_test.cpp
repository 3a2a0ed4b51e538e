/*
 * Checks how a transfer's progress is judged as moving, stalled or slow, and what is then done
 * about a slow one. The tests pass in every time point as a fixed offset from one start, so no
 * result depends on how fast the machine runs. A watch holds the limits and the speeds of finished
 * parts, while the marks carry what one transfer showed at earlier looks. Finished parts are
 * therefore fed in first, and looks at the same marks must follow in time order, since each
 * verdict builds on the one before. The last test covers the choice between hedging a crawl and
 * ending it.
 */
#include "update/download/speed_watch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Pace = TransferPace;

namespace {

const TransferMarks::Clock::time_point t0 = TransferMarks::Clock::time_point{} + 1h;

// With these defaults a stall needs more than 200 ms without new bytes, while the slow check
// already falls due at exactly 1000 ms. A window of 0 ms turns the slow check off, and a rate
// limit drops the 1024 floor but keeps the median check.
SpeedWatch::Limits limits(std::chrono::milliseconds slowWindow = 1000ms, bool rateLimited = false) {
    return {.stallLimit = 200ms, .slowWindow = slowWindow, .slowFloor = 1024, .rateLimited = rateLimited};
}

// What the watch says at each look: the transfer's bytes received by then.
struct Look {
    std::chrono::milliseconds at;
    // A running total since the start, not the bytes since the previous look. In "each window on
    // its own" the second window got 3700 - 3000 = 700 bytes, which is under 1024 although the
    // average since t0 is 1850 a second.
    std::uint64_t received;
    Pace pace;
};

}  // namespace

// Looks at one transfer started at t0, on the clock the test passes in.
TEST(SpeedWatch, StallsAndCrawlsAreJudgedOnTheClockPassedIn) {
    struct Case {
        const char* name;
        SpeedWatch::Limits limits;
        // These set the median speed, a quarter of which is the limit when it lies above the
        // floor: 400000 a second gives 100000, so 99000 is slow and 101000 is not. A median of
        // 1000 would give 250, so the floor of 1024 decides instead.
        std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> finished;  // bytes and time of parts done
        std::vector<Look> looks;
    } cases[] = {
        {"nothing until the limit",
         limits(),
         {},
         {{100ms, 0, Pace::Moving}, {200ms, 0, Pace::Moving}, {201ms, 0, Pace::Stalled}}},
        {"bytes keep it from the stall check",
         limits(),
         {},
         {{201ms, 300, Pace::Moving}, {402ms, 600, Pace::Moving}, {603ms, 600, Pace::Stalled}}},
        {"a first byte late is still a stall", limits(), {}, {{50ms, 0, Pace::Moving}, {250ms, 0, Pace::Stalled}}},
        {"under the floor over the window",
         limits(),
         {},
         {{150ms, 300, Pace::Moving},
          {300ms, 600, Pace::Moving},
          {999ms, 1000, Pace::Moving},
          {1000ms, 1000, Pace::Slow}}},
        {"at the floor",
         limits(),
         {},
         {{150ms, 512, Pace::Moving}, {300ms, 900, Pace::Moving}, {1000ms, 1024, Pace::Moving}}},
        {"each window on its own",
         limits(),
         {},
         {{150ms, 1000, Pace::Moving},
          {300ms, 2000, Pace::Moving},
          {1000ms, 3000, Pace::Moving},
          {1150ms, 3100, Pace::Moving},
          {1300ms, 3200, Pace::Moving},
          {1450ms, 3300, Pace::Moving},
          {1600ms, 3400, Pace::Moving},
          {1750ms, 3500, Pace::Moving},
          {1900ms, 3600, Pace::Moving},
          {2000ms, 3700, Pace::Slow}}},
        {"under a quarter of the median",
         limits(),
         {{400000, 1000ms}, {400000, 1000ms}, {400000, 1000ms}},
         {{150ms, 10000, Pace::Moving}, {1000ms, 99000, Pace::Slow}}},
        {"over a quarter of the median",
         limits(),
         {{400000, 1000ms}, {400000, 1000ms}, {400000, 1000ms}},
         {{150ms, 20000, Pace::Moving}, {1000ms, 101000, Pace::Moving}}},
        {"the floor under a slow median",
         limits(),
         {{1000, 1000ms}},
         {{150ms, 100, Pace::Moving}, {1000ms, 1000, Pace::Slow}}},
        {"no floor under a rate limit",
         limits(1000ms, true),
         {},
         {{150ms, 1, Pace::Moving}, {300ms, 2, Pace::Moving}, {1000ms, 3, Pace::Moving}}},
        {"a rate limit still stalls", limits(1000ms, true), {}, {{201ms, 0, Pace::Stalled}}},
        {"a rate limit with a median",
         limits(1000ms, true),
         {{400000, 1000ms}},
         {{150ms, 10000, Pace::Moving}, {1000ms, 90000, Pace::Slow}}},
        {"no crawl watch",
         limits(0ms),
         {},
         {{150ms, 1, Pace::Moving}, {300ms, 2, Pace::Moving}, {5000ms, 3, Pace::Moving}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeedWatch watch(c.limits);
        for (const auto& [bytes, took] : c.finished) watch.finished(bytes, took);
        // Fresh marks for each case, because judging leaves the last progress and the window's
        // start in them.
        TransferMarks marks(t0);
        for (const auto& look : c.looks) {
            SCOPED_TRACE(look.at.count());
            EXPECT_EQ(watch.judge(marks, look.received, t0 + look.at), look.pace);
        }
    }
}

// The median is of the latest finished parts: a run that slowed down for
// all measures its parts against how they go now.
TEST(SpeedWatch, TheMedianFollowsTheLatestFinishedParts) {
    SpeedWatch watch(limits());
    for (int i = 0; i < 100; ++i) watch.finished(8'000'000, 1s);
    EXPECT_EQ(watch.slowLimit(), 2'000'000U);
    // The 64 newer parts must outweigh the older ones still remembered. If all 164 were kept, the
    // median would stay at 8,000,000 and the limit at 2,000,000.
    for (int i = 0; i < 64; ++i) watch.finished(40'000, 1s);
    EXPECT_EQ(watch.slowLimit(), 10'000U);
    SpeedWatch limited(limits(1000ms, true));
    EXPECT_EQ(limited.slowLimit(), 0U);
    // A quarter of 400 is 100, which stands although it is below 1024, as the floor does not apply
    // under a rate limit.
    limited.finished(400, 1s);
    EXPECT_EQ(limited.slowLimit(), 100U);
}

// Time spent holding every transfer for the rate limit is neither a stall
// nor a crawl; a hedged crawl is watched afresh.
TEST(SpeedWatch, HeldTimeAndARestartAreNotCounted) {
    SpeedWatch watch(limits());
    TransferMarks held(t0);
    // Moves both the stall and the window start to 900 ms; otherwise the look at 1000 ms, with no
    // bytes at all, could not pass as moving.
    held.shift(900ms);
    EXPECT_EQ(watch.judge(held, 0, t0 + 1000ms), Pace::Moving);  // 100 ms of its own
    EXPECT_EQ(watch.judge(held, 0, t0 + 1101ms), Pace::Stalled);

    TransferMarks crawling(t0);
    // Looks come every 150 ms with new bytes, so the stall limit of 200 ms is not reached and only
    // the speed of 1000 a second, just under the floor, matters.
    EXPECT_EQ(watch.judge(crawling, 150, t0 + 150ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 300, t0 + 300ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 450, t0 + 450ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 600, t0 + 600ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 750, t0 + 750ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 900, t0 + 900ms), Pace::Moving);
    // Takes the time and the byte count together as the new baseline. Without it the look at 1000
    // ms would close the first window with 1000 bytes and be slow. Now the window closes at 1900
    // ms with 1800 - 900 = 900 bytes.
    crawling.restartSpeedCheck(t0 + 900ms, 900);
    EXPECT_EQ(watch.judge(crawling, 1000, t0 + 1000ms), Pace::Moving);  // its window starts again
    EXPECT_EQ(watch.judge(crawling, 1100, t0 + 1100ms), Pace::Moving);
    EXPECT_EQ(watch.judge(crawling, 1800, t0 + 1900ms), Pace::Slow);
}

// Hedging needs all four conditions at once: not itself a hedge, not hedged before, at least two
// servers and no length pending. The rows after the first two break one condition each, and the
// last breaks three while servers are plentiful.
TEST(OnCrawl, OnlyASettledRangeIsAskedOfAnotherServerAndOnlyOnce) {
    struct Case {
        bool isHedge, hedgedAlready;
        std::size_t servers;
        bool lengthPending;
        CrawlAction action;
    } cases[] = {
        {false, false, 2, false, CrawlAction::Hedge}, {false, false, 5, false, CrawlAction::Hedge},
        {false, false, 1, false, CrawlAction::End},   {true, false, 2, false, CrawlAction::End},
        {false, true, 2, false, CrawlAction::End},    {false, false, 2, true, CrawlAction::End},
        {true, true, 3, true, CrawlAction::End},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onCrawl(c.isHedge, c.hedgedAlready, c.servers, c.lengthPending), c.action)
            << c.isHedge << c.hedgedAlready << " " << c.servers << " servers " << c.lengthPending;
}
