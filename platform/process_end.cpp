/*
 * Ends the process without cleanup, flushing both streams first because _exit does not.
 */
#include "platform/process_end.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<ProcessEndHandler> currentHandler{nullptr};
}

void endProcess(int exitCode) {
    // A handler that returns does not stop the exit; one that throws does.
    if (ProcessEndHandler handler = currentHandler.load()) handler(exitCode);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

ProcessEndHandler setProcessEndHandler(ProcessEndHandler handler) {
    return currentHandler.exchange(handler);
}
