/*
 * Starts threads through a replaceable function pointer and turns a std::system_error from it into
 * a log line and an empty result.
 */
#include "core/worker_thread.h"

#include <atomic>
#include <system_error>

namespace {

std::thread startSystemThread(ThreadProcedure procedure, int index) {
    return std::thread(std::move(procedure), index);
}

std::atomic<ThreadStarter> starter{&startSystemThread};

}  // namespace

std::optional<std::thread> createWorkerThread(int index, ThreadProcedure procedure, LauncherLog& log) {
    try {
        return starter.load()(std::move(procedure), index);
    } catch (const std::system_error&) {
        log.write("Error creating thread");
        return std::nullopt;
    }
}

// Returns the previous starter so that the caller can put it back; null selects the real one.
ThreadStarter setThreadStarter(ThreadStarter next) {
    return starter.exchange(next ? next : &startSystemThread);
}
