#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Every thread that runs on its own until it ends by itself (the server
// worker, the sign-in thread, feeds, clocks, the language sync) is started
// here, so the exit path asks them all to stop in one place and can see which
// still run. Threads that a caller joins use createWorkerThread directly.
class DetachedThreads {
public:
    // Starts procedure on a thread of its own and lets it go. False, with
    // "Error creating thread" in the log, when the system refused.
    bool start(std::string name, std::function<void()> procedure, LauncherLog& log = launcherLog());

    // Raises the stop flags that the started threads poll.
    void requestStop(LauncherState& state);

    // Names of the threads still running, in the order they started.
    std::vector<std::string> running() const;

    // Waits until no started thread runs or timeout passes; true when none runs.
    bool waitUntilStopped(std::chrono::milliseconds timeout);

private:
    void finished(std::uint64_t id);

    mutable std::mutex mutex_;
    std::condition_variable allDone_;
    std::map<std::uint64_t, std::string> running_;
    std::uint64_t nextId_ = 0;
};

// The process-wide registry; never destroyed, since its threads outlive main.
DetachedThreads& detachedThreads();
