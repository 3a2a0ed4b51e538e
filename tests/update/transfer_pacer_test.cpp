#include "update/download/transfer_pacer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using Clock = TransferPacer::Clock;

namespace {

const Clock::time_point t0 = Clock::time_point{} + 1h;

TransferPacer::Limits limits(std::uint64_t maxBytesPerSecond = 0) {
    return {.connectionsPerServer = 3,
            .streamsPerServer = 50,
            .startSpacing = 20ms,
            .maxBytesPerSecond = maxBytesPerSecond};
}

FetchResult completed(bool multiplexed = false, long connectionsOpened = 0) {
    return {.status = 206, .connectionsOpened = connectionsOpened, .multiplexed = multiplexed};
}

FetchResult broken() {
    FetchResult result{.status = 206};
    result.error = FetchError{FetchError::Kind::Broken, 56, "Recv failure: Connection reset by peer"};
    return result;
}

// Starts as many transfers on server as the pacer lets through at now.
std::vector<TransferPacer::Start> startAll(TransferPacer& pacer, std::size_t server, Clock::time_point now) {
    std::vector<TransferPacer::Start> started;
    TransferPacer::Start start;
    while (pacer.hasRoom(server) && pacer.tryStart(server, now, start)) started.push_back(start);
    return started;
}

}  // namespace

// HTTP/1.1: one transfer per kept connection. Opening one waits for the
// spacing; one a kept connection carries starts at once.
TEST(TransferPacer, NewConnectionsAreSpacedAndKeptOnesStartAtOnce) {
    TransferPacer pacer(2, limits());
    EXPECT_EQ(pacer.slots(0), 3);
    TransferPacer::Start start;
    ASSERT_TRUE(pacer.tryStart(0, t0, start));
    EXPECT_FALSE(start.kept);
    EXPECT_FALSE(pacer.tryStart(0, t0 + 19ms, start));
    EXPECT_FALSE(pacer.tryStart(1, t0 + 19ms, start));  // a burst of handshakes to any server
    EXPECT_EQ(pacer.nextSpacedStart(), t0 + 20ms);
    ASSERT_TRUE(pacer.tryStart(0, t0 + 20ms, start));
    ASSERT_TRUE(pacer.tryStart(0, t0 + 40ms, start));
    EXPECT_FALSE(pacer.hasRoom(0));
    EXPECT_EQ(pacer.running(0), 3);
    EXPECT_EQ(pacer.spacedStarts(), 3);
    // Three answers leave three kept connections: the next three start at once.
    for (int i = 0; i < 3; ++i) pacer.ended({0, false}, completed(false, 1));
    const auto again = startAll(pacer, 0, t0 + 41ms);
    ASSERT_EQ(again.size(), 3U);
    for (const auto& kept : again) EXPECT_TRUE(kept.kept);
    EXPECT_EQ(pacer.spacedStarts(), 3);
    // A failed transfer's connection is not kept.
    pacer.ended(again[0], broken());
    pacer.ended(again[1], completed());
    EXPECT_TRUE(pacer.tryStart(0, t0 + 42ms, start));
    EXPECT_TRUE(start.kept);
    EXPECT_FALSE(pacer.tryStart(0, t0 + 42ms, start));  // would open one: spaced
    EXPECT_TRUE(pacer.tryStart(0, t0 + 60ms, start));
    EXPECT_FALSE(start.kept);
}

// A transfer counted on a kept connection that had to open one found it
// closed by the server: the others it kept are taken as closed too.
TEST(TransferPacer, AConnectionTheServerClosedResetsTheKeptOnes) {
    struct Case {
        const char* name;
        long connectionsOpened;
        int keptAfter;  // starts that find a kept connection afterwards
    } cases[] = {{"reused", 0, 3}, {"reopened", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPacer pacer(1, limits());
        auto first = startAll(pacer, 0, t0);
        first.push_back({});
        ASSERT_TRUE(pacer.tryStart(0, t0 + 20ms, first.back()));
        first.push_back({});
        ASSERT_TRUE(pacer.tryStart(0, t0 + 40ms, first.back()));
        for (const auto& start : first) pacer.ended(start, completed(false, 1));
        TransferPacer::Start kept;
        ASSERT_TRUE(pacer.tryStart(0, t0 + 41ms, kept));
        ASSERT_TRUE(kept.kept);
        pacer.ended(kept, completed(false, c.connectionsOpened));
        const auto next = startAll(pacer, 0, t0 + 42ms);
        int keptStarts = 0;
        for (const auto& start : next) keptStarts += start.kept;
        EXPECT_EQ(keptStarts, c.keptAfter);
    }
}

// Once a server answers on HTTP/2, its transfers are streams of one
// connection: many at once, none waiting for the spacing.
TEST(TransferPacer, AMultiplexedServerTakesItsStreamsUnspaced) {
    TransferPacer pacer(2, limits());
    TransferPacer::Start first;
    ASSERT_TRUE(pacer.tryStart(0, t0, first));
    pacer.ended(first, completed(true, 1));
    EXPECT_EQ(pacer.slots(0), 50);
    EXPECT_EQ(pacer.slots(1), 3);  // another server still on HTTP/1.1
    const auto streams = startAll(pacer, 0, t0 + 1ms);
    ASSERT_EQ(streams.size(), 50U);
    for (const auto& stream : streams) EXPECT_TRUE(stream.kept);
    for (const auto& stream : streams) pacer.ended(stream, completed(true));
    EXPECT_EQ(startAll(pacer, 0, t0 + 2ms).size(), 50U);
    EXPECT_EQ(pacer.spacedStarts(), 1);
}

// Under a low rate limit, fewer transfers share it, each with a useful part.
TEST(TransferPacer, ALowRateLimitLowersTheSlots) {
    struct Case {
        std::uint64_t maxBytesPerSecond;
        bool multiplexed;
        int slots;
    } cases[] = {
        {0, false, 3},          {0, true, 50},           {32 * 1024, false, 2},   {128 * 1024, false, 2},
        {192 * 1024, false, 3}, {1024 * 1024, false, 3}, {1024 * 1024, true, 16}, {64 * 1024 * 1024, true, 50},
    };
    for (const auto& c : cases) {
        TransferPacer pacer(1, limits(c.maxBytesPerSecond));
        if (c.multiplexed) {
            TransferPacer::Start start;
            ASSERT_TRUE(pacer.tryStart(0, t0, start));
            pacer.ended(start, completed(true, 1));
        }
        EXPECT_EQ(pacer.slots(0), c.slots) << c.maxBytesPerSecond << " bytes a second, multiplexed " << c.multiplexed;
    }
}

// The rate limit holds every transfer once the bytes that came run past
// the rate; a part that failed again waits longer, within the bound.
TEST(TransferPacer, ARateLimitHoldsTransfersAndFailuresBackOff) {
    TransferPacer unlimited(1, limits());
    unlimited.bytesArrived(100'000'000, t0);
    EXPECT_EQ(unlimited.holdUntil(), Clock::time_point{});

    TransferPacer limited(1, limits(1'000'000));
    limited.bytesArrived(100'000, t0);  // a tenth of a second's bytes: within the bucket
    EXPECT_EQ(limited.holdUntil(), Clock::time_point{});
    limited.bytesArrived(500'000, t0);
    EXPECT_EQ(limited.holdUntil(), t0 + 500ms);
    limited.bytesArrived(1, t0 - 1s);  // a late report never shortens the hold
    EXPECT_GE(limited.holdUntil(), t0 + 500ms);

    TransferPacer::Limits backOff = limits();
    backOff.firstRetryDelay = 100ms;
    backOff.longestRetryDelay = 1000ms;
    TransferPacer pacer(1, backOff);
    struct Case {
        int failures;
        std::chrono::milliseconds wait;
    } cases[] = {{0, 0ms}, {1, 100ms}, {2, 200ms}, {3, 400ms}, {4, 800ms}, {5, 1000ms}, {40, 1000ms}};
    for (const auto& c : cases) EXPECT_EQ(pacer.retryAt(c.failures, t0), t0 + c.wait) << c.failures << " failures";
}
