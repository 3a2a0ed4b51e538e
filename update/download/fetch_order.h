#pragma once

#include <climits>
#include <optional>

// The two kinds of work a download holds: the ranges of large files, whose
// time is set by the line's bandwidth, and small files, each a round trip.
enum class PartKind { Bulk, Small };

// What runs now, and how many transfers may.
struct RunningMix {
    int bulk = 0;
    int small = 0;
    int slots = 0;
    // The most bulk ranges at once, whatever the slots: they are held by the
    // line's bandwidth, and many HTTP/2 streams sharing it would each crawl.
    int bulkSlots = INT_MAX;
};

// The transfers kept for bulk ranges while small files wait: enough to keep a
// capped line busy with bytes, the rest paying round trips for small files.
int bulkShare(int slots);

// Which kind the next free slot goes to; nothing when no slot is free or
// nothing of either kind waits. Both kinds run together from the start, so
// a download takes about the longer of the two, not their sum.
std::optional<PartKind> nextKind(const RunningMix& running, bool bulkWaits, bool smallWaits);
