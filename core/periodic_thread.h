#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread that calls work every interval until it is stopped. Stopping
// wakes it at once, without waiting out the interval, and joins it; work
// that is running then finishes first.
class PeriodicThread {
public:
    PeriodicThread(std::chrono::milliseconds interval, std::function<void()> work);
    ~PeriodicThread() { stop(); }
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // After it returns, work is not called again.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
