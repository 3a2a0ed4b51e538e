#include "update/download/part_queue.h"

#include <algorithm>

namespace {

// At this length a part's time is the line's bandwidth more than its round trip.
constexpr std::uint64_t kBulkBytes = 1024 * 1024;

}  // namespace

PartKind PartQueue::kindOf(const DownloadPart& part) {
    std::uint64_t length = part.range.length();
    // A first part asked for its archive's length holds at most the archive.
    if (part.file->plan.lengthFromFirstPart) length = std::min<std::uint64_t>(length, part.file->size);
    return length >= kBulkBytes ? PartKind::Bulk : PartKind::Small;
}

void PartQueue::queue(DownloadPart& part) {
    Waiting& waiting = kindOf(part) == PartKind::Bulk ? bulk_ : small_;
    if (part.notBefore == Clock::time_point{})
        waiting.ready.push_back(&part);
    else
        waiting.later.push_back(&part);
}

DownloadPart& PartQueue::add(const ByteRange& range, FileRecord& file) {
    std::lock_guard lock(lock_);
    DownloadPart& part = parts_.emplace_back();
    part.range = range;
    part.file = &file;
    queue(part);
    return part;
}

void PartQueue::putBack(DownloadPart& part, Clock::time_point notBefore) {
    std::lock_guard lock(lock_);
    part.taken = false;
    part.notBefore = notBefore;
    queue(part);
}

void PartQueue::giveBack(DownloadPart& part) {
    std::lock_guard lock(lock_);
    part.taken = false;
    Waiting& waiting = kindOf(part) == PartKind::Bulk ? bulk_ : small_;
    if (part.notBefore == Clock::time_point{})
        waiting.ready.push_front(&part);
    else
        waiting.later.push_back(&part);
}

bool PartQueue::waits(PartKind kind, Clock::time_point now) {
    std::lock_guard lock(lock_);
    Waiting& waiting = kind == PartKind::Bulk ? bulk_ : small_;
    while (!waiting.ready.empty() && waiting.ready.front()->taken) waiting.ready.pop_front();
    if (!waiting.ready.empty()) return true;
    return std::any_of(waiting.later.begin(), waiting.later.end(),
                       [now](const DownloadPart* part) { return !part->taken && part->notBefore <= now; });
}

PartQueue::Clock::time_point PartQueue::nextDue() {
    std::lock_guard lock(lock_);
    Clock::time_point due = Clock::time_point::max();
    for (Waiting* waiting : {&bulk_, &small_}) {
        for (const DownloadPart* part : waiting->ready)
            if (!part->taken) return Clock::time_point::min();
        for (const DownloadPart* part : waiting->later)
            if (!part->taken) due = std::min(due, part->notBefore);
    }
    return due;
}

bool PartQueue::anyWaiting() { return nextDue() != Clock::time_point::max(); }

std::size_t PartQueue::size() const {
    std::lock_guard lock(lock_);
    return parts_.size();
}
