#include "update/download/fetch_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace {

const std::optional<PartKind> kNone = std::nullopt;

}  // namespace

TEST(FetchOrder, BulkKeepsAQuarterOfTheSlotsWhileSmallFilesWait) {
    struct Case {
        int slots, share;
    } cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {8, 2}, {10, 2}, {20, 5}, {100, 25}};
    for (const auto& c : cases) EXPECT_EQ(bulkShare(c.slots), c.share) << c.slots << " slots";
}

TEST(FetchOrder, EachFreeSlotGoesToTheKindThatShouldRunNext) {
    struct Case {
        const char* name;
        RunningMix running;
        bool bulkWaits, smallWaits;
        std::optional<PartKind> next;
    } cases[] = {
        {"every slot taken", {5, 15, 20}, true, true, kNone},
        {"more running than slots", {2, 20, 20}, true, true, kNone},
        {"nothing waits", {0, 0, 20}, false, false, kNone},
        {"both wait, bulk below its share", {4, 10, 20}, true, true, PartKind::Bulk},
        {"both wait, bulk at its share", {5, 10, 20}, true, true, PartKind::Small},
        {"both wait, bulk above its share", {12, 0, 20}, true, true, PartKind::Small},
        {"only bulk waits: it takes every slot", {19, 0, 20}, true, false, PartKind::Bulk},
        {"only small waits: it takes every slot", {0, 19, 20}, false, true, PartKind::Small},
        {"one slot, both wait", {0, 0, 1}, true, true, PartKind::Bulk},
        {"one slot taken by bulk", {1, 0, 1}, true, true, kNone},
        {"many streams, bulk at its own limit, only bulk waits", {10, 0, 100, 10}, true, false, kNone},
        {"many streams, bulk at its own limit, both wait", {10, 5, 100, 10}, true, true, PartKind::Small},
        {"many streams, bulk below its own limit and its share", {9, 5, 100, 10}, true, true, PartKind::Bulk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextKind(c.running, c.bulkWaits, c.smallWaits), c.next);
    }
}

namespace {

// A line of bytesPerSecond shared evenly by the transfers sending bytes;
// each transfer pays one round trip before its first byte. Simulated
// time: a fluid model, not the clock.
struct Link {
    double bytesPerSecond;
    double roundTrip;  // seconds
    int slots;
};

struct Work {
    std::vector<double> bulk;   // bytes of each bulk part
    std::vector<double> small;  // bytes of each small file
    double bytes() const {
        double sum = 0;
        for (double b : bulk) sum += b;
        for (double b : small) sum += b;
        return sum;
    }
    std::size_t transfers() const { return bulk.size() + small.size(); }
};

using Order = std::function<std::optional<PartKind>(const RunningMix&, bool bulkWaits, bool smallWaits)>;

// The time the whole work takes on the link when each free slot goes where order says.
double simulate(const Link& link, const Work& work, const Order& order) {
    struct Running {
        PartKind kind;
        double roundTripLeft, bytesLeft;
    };
    std::vector<Running> running;
    std::size_t nextBulk = 0, nextSmall = 0;
    double now = 0;
    while (true) {
        while (true) {
            RunningMix mix{0, 0, link.slots};
            for (const auto& r : running) ++(r.kind == PartKind::Bulk ? mix.bulk : mix.small);
            const auto kind = order(mix, nextBulk < work.bulk.size(), nextSmall < work.small.size());
            if (!kind) break;
            const double bytes = *kind == PartKind::Bulk ? work.bulk[nextBulk++] : work.small[nextSmall++];
            running.push_back({*kind, link.roundTrip, bytes});
        }
        if (running.empty()) return now;
        const auto sending =
            std::count_if(running.begin(), running.end(), [](const Running& r) { return r.roundTripLeft <= 0; });
        const double share = sending > 0 ? link.bytesPerSecond / static_cast<double>(sending) : 0;
        double step = 1e300;
        for (const auto& r : running)
            step = std::min(step, r.roundTripLeft > 0 ? r.roundTripLeft : r.bytesLeft / share);
        now += step;
        for (auto& r : running) {
            if (r.roundTripLeft > 0)
                r.roundTripLeft -= step;
            else
                r.bytesLeft -= step * share;
        }
        std::erase_if(running, [](const Running& r) { return r.roundTripLeft <= 1e-12 && r.bytesLeft <= 1e-6; });
        for (auto& r : running)
            if (r.roundTripLeft <= 1e-12) r.roundTripLeft = 0;
    }
}

// The old order: every bulk range first, in the order queued, then the small files.
std::optional<PartKind> bulkFirst(const RunningMix& running, bool bulkWaits, bool smallWaits) {
    if (running.bulk + running.small >= running.slots) return std::nullopt;
    if (bulkWaits) return PartKind::Bulk;
    if (smallWaits) return PartKind::Small;
    return std::nullopt;
}

}  // namespace

// A first install on a capped line: a few large files, cut into parts, and
// many small files, each of them mostly its round trip. Run together, they
// take about as long as the longer of the line's bytes and the round trips,
// not as long as both one after the other.
TEST(FetchOrder, AMixedDownloadTakesTheLongerOfItsBytesAndItsRoundTripsNotTheirSum) {
    struct Case {
        const char* name;
        Link link;
        int largeFiles, partsPerFile, smallFiles;
        double smallBytes;
    } cases[] = {
        {"10 MB/s, 50 ms, 20 slots", {10e6, 0.05, 20}, 4, 32, 8000, 4096},
        {"1 MB/s, 100 ms, 10 slots", {1e6, 0.1, 10}, 1, 12, 1800, 1000},
        {"2 MB/s, 200 ms, 20 slots", {2e6, 0.2, 20}, 1, 24, 1900, 2000},
        {"50 MB/s, 20 ms, 40 slots", {50e6, 0.02, 40}, 8, 80, 36000, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        work.bulk.assign(static_cast<std::size_t>(c.largeFiles * c.partsPerFile), 2.0 * 1024 * 1024);
        work.small.assign(static_cast<std::size_t>(c.smallFiles), c.smallBytes);
        const double bytesBound = work.bytes() / c.link.bytesPerSecond;
        const double roundTripBound =
            static_cast<double>(work.transfers()) * c.link.roundTrip / static_cast<double>(c.link.slots);
        const double bound = std::max(bytesBound, roundTripBound);
        const double mixed = simulate(c.link, work, nextKind);
        const double old = simulate(c.link, work, bulkFirst);
        EXPECT_GE(mixed, bound * 0.999);
        EXPECT_LE(mixed, 1.15 * bound) << "bytes " << bytesBound << " s, round trips " << roundTripBound << " s";
        EXPECT_GT(old, 1.5 * bound) << "bytes " << bytesBound << " s, round trips " << roundTripBound << " s";
    }
}
