#pragma once

#include "core/launcher_log.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that write, digest and sync what the transfers brought, so
// the disk never holds up the link and works beside it. Jobs run in any
// order; the queue is joined when it goes.
class DiskQueue {
public:
    // A worker the system refuses is logged as such, by createWorkerThread.
    DiskQueue(int workers, LauncherLog& log);
    ~DiskQueue();
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void drain();
    // Jobs posted and not yet finished.
    std::size_t pending() const;

private:
    void work();

    mutable std::mutex lock_;
    std::condition_variable posted_, finished_;
    std::deque<std::function<void()>> jobs_;
    std::size_t unfinished_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};
