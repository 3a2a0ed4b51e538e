/*
 * Runs posted jobs on worker threads, which take them in the order posted, or inside post() when
 * no worker started. All shared state is guarded by lock_, but the jobs themselves run without it.
 */
#include "update/download/disk_queue.h"

#include "core/worker_thread.h"

DiskQueue::DiskQueue(int workers, LauncherLog& log) {
    // A worker the system refuses leaves the others; with none, jobs run at post.
    for (int i = 0; i < workers; ++i)
        if (auto thread = createWorkerThread(
                i, [this](int) { work(); }, log))
            workers_.push_back(std::move(*thread));
}

DiskQueue::~DiskQueue() {
    {
        std::lock_guard lock(lock_);
        // Set under the lock, so a worker about to sleep cannot miss the wake-up and hang the
        // join.
        closing_ = true;
    }
    posted_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void DiskQueue::post(std::function<void()> job) {
    if (workers_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard lock(lock_);
        jobs_.push_back(std::move(job));
        // Counts queued and running jobs alike, so drain() still waits when jobs_ is empty but the
        // last job has not returned.
        ++unfinished_;
    }
    posted_.notify_one();
}

void DiskQueue::drain() {
    std::unique_lock lock(lock_);
    finished_.wait(lock, [this] { return unfinished_ == 0; });
}

std::size_t DiskQueue::pending() const {
    std::lock_guard lock(lock_);
    return unfinished_;
}

void DiskQueue::work() {
    std::unique_lock lock(lock_);
    while (true) {
        posted_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        // Jobs posted before closing still run: each holds bytes that arrived.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked, so other threads can post and take jobs meanwhile.
        lock.unlock();
        job();
        lock.lock();
        if (--unfinished_ == 0) finished_.notify_all();
    }
}
