/*
 * Runs the registered flushes, then the handler, then leaves through _exit, which skips atexit
 * functions; hence the direct call to runFlushes. The handler and the flush places are atomics,
 * read without a lock.
 */
#include "platform/process_end.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<ProcessEndHandler> currentHandler{nullptr};

using Flush = void (*)();
std::array<std::atomic<Flush>, 4> flushes{};

void runFlushes() {
    for (const auto& flush : flushes)
        if (Flush f = flush.load()) f();
}

}  // namespace

void endProcess(int exitCode) {
    runFlushes();
    if (ProcessEndHandler handler = currentHandler.load()) handler(exitCode);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

ProcessEndHandler setProcessEndHandler(ProcessEndHandler handler) { return currentHandler.exchange(handler); }

bool flushAtProcessEnd(void (*flush)()) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&runFlushes);
        std::at_quick_exit(&runFlushes);
    });
    // The exchange claims the first null place. A failed one overwrites empty, so it is declared
    // anew each round.
    for (auto& place : flushes) {
        Flush empty = nullptr;
        if (place.compare_exchange_strong(empty, flush)) return true;
    }
    return false;
}
