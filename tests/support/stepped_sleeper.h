#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// The waits of a thread under test, held by the test: each wait is recorded,
// and the thread stays in it until the test lets it go. So the test decides
// how far the thread gets, and looks at it while it stands still, however
// fast or slow the machine is.
class SteppedSleeper {
public:
    // The thread's side; bind it as the thread's Sleeper.
    void operator()(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        waits_.push_back(duration);
        const std::size_t mine = waits_.size();
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || released_ >= mine; });
    }

    // Lets the thread through its waits before the n-th (counted from 1) and
    // waits until it stands in the n-th. False when it never got there.
    bool standIn(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        if (n > 0 && released_ < n - 1) released_ = n - 1;
        changed_.notify_all();
        return changed_.wait_for(lock, limit, [&] { return waits_.size() >= n; });
    }

    // Lets every wait pass from now on, such as when the thread is to end.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // Starts afresh for another thread; none may stand in a wait.
    void reset() {
        std::lock_guard lock(mutex_);
        waits_.clear();
        released_ = 0;
        open_ = false;
    }

    // The durations asked for so far, in order.
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::chrono::milliseconds> waits_;
    std::size_t released_ = 0;
    bool open_ = false;
};
