#pragma once

#include "update/download/download_part.h"
#include "update/download/fetch_order.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

// Every part of a download, and those waiting for a transfer, by kind. A
// part keeps its place in memory for the whole download. Parts are taken
// in the order they were queued within their kind; one that failed waits
// out its back-off behind the others.
class PartQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A new part, waiting.
    DownloadPart& add(const ByteRange& range, FileRecord& file);
    // Back in the queue, to be taken no sooner than at notBefore.
    void putBack(DownloadPart& part, Clock::time_point notBefore);
    // Taken and then not started: first in line again.
    void giveBack(DownloadPart& part);

    // Some part of kind may be taken at now (one passed over as taken or
    // unwanted may still count).
    bool waits(PartKind kind, Clock::time_point now);
    // The next part of kind that may be taken at now, taken; null when none.
    // Parts of files no longer wanted are passed over and handed to dropped.
    template <typename Unwanted, typename Dropped>
    DownloadPart* take(PartKind kind, Clock::time_point now, Unwanted unwanted, Dropped dropped) {
        std::lock_guard lock(lock_);
        Waiting& waiting = kind == PartKind::Bulk ? bulk_ : small_;
        auto usable = [&](DownloadPart* part) {
            if (part->taken || part->primary().won) return false;
            if (!unwanted(*part)) return true;
            part->taken = true;
            dropped(*part);
            return false;
        };
        // One waiting out its back-off lets those behind it go first.
        for (auto at = waiting.later.begin(); at != waiting.later.end();) {
            DownloadPart* part = *at;
            if (!usable(part)) {
                at = waiting.later.erase(at);
            } else if (part->notBefore <= now) {
                waiting.later.erase(at);
                part->taken = true;
                return part;
            } else {
                ++at;
            }
        }
        while (!waiting.ready.empty()) {
            DownloadPart* part = waiting.ready.front();
            waiting.ready.pop_front();
            if (!usable(part)) continue;
            part->taken = true;
            return part;
        }
        return nullptr;
    }
    // The earliest time a waiting part may be taken; max() when none waits.
    Clock::time_point nextDue();
    bool anyWaiting();

    // Every part, in the order queued. The caller holds no take meanwhile.
    std::deque<DownloadPart>& all() { return parts_; }
    const std::deque<DownloadPart>& all() const { return parts_; }
    std::size_t size() const;

    static PartKind kindOf(const DownloadPart& part);

private:
    void queue(DownloadPart& part);

    mutable std::mutex lock_;
    struct Waiting {
        std::deque<DownloadPart*> ready;   // in the order queued
        std::vector<DownloadPart*> later;  // put back after a failure, each with its time
    };
    std::deque<DownloadPart> parts_;
    Waiting bulk_, small_;
};
