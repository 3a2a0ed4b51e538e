#pragma once

#include "update/parts_journal.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The clock a JournalFlusher keeps its schedule on; tests put in their own.
struct FlushTiming {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = &Clock::now;
    // Returns at `until` (time_point::max(): never), when woken, or spuriously.
    std::function<void(std::condition_variable&, std::unique_lock<std::mutex>&, Clock::time_point until)> waitUntil =
        &waitOnSteadyClock;
    static void waitOnSteadyClock(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                  Clock::time_point until);
};

// Flushes a journal beside the transfers, soon after parts are noted: a
// flush starts once a line waits and `interval` has passed since the last
// one started. Steady downloads cost one flush an interval, each covering
// every file with newly finished parts, and a line reaches the journal
// within the interval plus the sync it waited behind and its own. A journal
// holding all the files it may is flushed at once (after the flush under
// way), so that the transfers waiting for room never sync themselves.
class JournalFlusher {
public:
    using Clock = FlushTiming::Clock;
    JournalFlusher(PartsJournal& journal, std::chrono::milliseconds interval, FlushTiming timing = {});
    ~JournalFlusher() { stop(); }
    JournalFlusher(const JournalFlusher&) = delete;
    JournalFlusher& operator=(const JournalFlusher&) = delete;

    // A flush under way finishes first; lines still waiting are the caller's.
    void stop();

private:
    void noted();
    void full();
    void run();

    PartsJournal& journal_;
    const std::chrono::milliseconds interval_;
    FlushTiming timing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> waitingSince_;  // the first line not yet taken by a flush
    std::optional<Clock::time_point> lastStart_;
    bool flushNow_ = false;  // the journal is full: the interval does not count
    bool stopping_ = false;
    std::thread thread_;
};
