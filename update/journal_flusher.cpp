#include "update/journal_flusher.h"

#include <algorithm>

void FlushTiming::waitOnSteadyClock(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                    Clock::time_point until) {
    if (until == Clock::time_point::max())
        wake.wait(lock);
    else
        wake.wait_until(lock, until);
}

JournalFlusher::JournalFlusher(PartsJournal& journal, std::chrono::milliseconds interval, FlushTiming timing)
    : journal_(journal), interval_(interval), timing_(std::move(timing)), thread_([this] { run(); }) {
    journal_.setListener([this] { noted(); }, [this] { full(); });
}

void JournalFlusher::stop() {
    // Once this returns no download thread is inside noted().
    journal_.setListener({});
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void JournalFlusher::noted() {
    std::lock_guard lock(mutex_);
    if (waitingSince_) return;
    waitingSince_ = timing_.now();
    wake_.notify_all();
}

void JournalFlusher::full() {
    std::lock_guard lock(mutex_);
    if (flushNow_) return;
    flushNow_ = true;
    if (!waitingSince_) waitingSince_ = timing_.now();
    wake_.notify_all();
}

void JournalFlusher::run() {
    std::unique_lock lock(mutex_);
    // The start counts as a flush: the first comes an interval later, so a
    // download's first files share it rather than each taking one.
    lastStart_ = timing_.now();
    while (!stopping_) {
        if (!waitingSince_) {
            timing_.waitUntil(wake_, lock, Clock::time_point::max());
            continue;
        }
        const Clock::time_point due = lastStart_ ? std::max(*waitingSince_, *lastStart_ + interval_) : *waitingSince_;
        if (!flushNow_ && timing_.now() < due) {
            timing_.waitUntil(wake_, lock, due);
            continue;
        }
        // Lines noted from here on wait for the next flush: the journal
        // takes its lines after this.
        waitingSince_.reset();
        flushNow_ = false;
        lastStart_ = timing_.now();
        lock.unlock();
        journal_.flush();
        lock.lock();
    }
}
