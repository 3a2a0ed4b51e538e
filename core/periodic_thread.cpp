/*
 * Calls work on its own thread, first after one full interval and then an interval after each call
 * ends, until stop sets the flag.
 */
#include "core/periodic_thread.h"

PeriodicThread::PeriodicThread(std::chrono::milliseconds interval, std::function<void()> work)
    : thread_([this, interval, work = std::move(work)] {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
              // Released so that stop can set the flag while work runs.
              lock.unlock();
              work();
              lock.lock();
          }
      }) {}

void PeriodicThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}
