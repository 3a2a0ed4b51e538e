/*
 * Keeps a register of detached threads under one mutex. A thread is entered before it is created
 * and removed when its procedure returns, and removing the last one wakes whoever waits in
 * waitUntilStopped. Stopping is cooperative: requestStop only raises flags and does not wait.
 */
#include "core/detached_threads.h"

#include "core/worker_thread.h"

bool DetachedThreads::start(std::string name, std::function<void()> procedure, LauncherLog& log) {
    std::uint64_t id;
    {
        // Entering the name first means that even a thread that ends immediately finds its entry
        // to remove.
        std::lock_guard lock(mutex_);
        id = nextId_++;
        running_.emplace(id, std::move(name));
    }
    auto thread = createWorkerThread(
        0,
        [this, id, procedure = std::move(procedure)](int) {
            procedure();
            finished(id);
        },
        log);
    if (!thread) {
        // No thread will remove the entry, so it is taken back here; otherwise waits would run to
        // their timeout.
        finished(id);
        return false;
    }
    thread->detach();
    return true;
}

void DetachedThreads::finished(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
    if (running_.empty()) allDone_.notify_all();
}

void DetachedThreads::requestStop(LauncherState& state) {
    state.stops.stopLanguageSync = true;
    state.stops.cancelTransfers = true;
    state.stops.stopWorkers = true;
}

std::vector<std::string> DetachedThreads::running() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [id, name] : running_) names.push_back(name);
    return names;
}

bool DetachedThreads::waitUntilStopped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so an empty register returns true at once.
    return allDone_.wait_for(lock, timeout, [this] { return running_.empty(); });
}

DetachedThreads& detachedThreads() {
    static auto* threads = new DetachedThreads();
    return *threads;
}
