/*
 * Turns a termination signal into an ordinary function call. The handler passes the signal's
 * number through a pipe to a detached thread, which runs the callback free of the limits on code
 * inside a handler. Pipe and thread are set up before the handlers, so a caught signal finds the
 * pipe open.
 */
#include "platform/termination_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

int wakePipe[2] = {-1, -1};
std::atomic<int> received{0};

// Only what is async-signal-safe: a counter, _exit and write.
void onTerminationSignal(int number) {
    // SIGINT (2) gives exit code 130. _exit runs no destructors or atexit handlers, so a cleanup
    // that hangs cannot delay it.
    if (received.fetch_add(1) > 0) ::_exit(128 + number);
    const unsigned char byte = static_cast<unsigned char>(number);
    // The interrupted code may be about to read errno, which write can change.
    int saved = errno;
    [[maybe_unused]] ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void watchTerminationSignals(std::function<void(int number)> onSignal) {
    if (wakePipe[0] >= 0 || ::pipe2(wakePipe, O_CLOEXEC) != 0) return;
    std::thread([onSignal = std::move(onSignal)] {
        unsigned char byte = 0;
        ssize_t n;
        while ((n = ::read(wakePipe[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        if (n == 1) onSignal(byte);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

const char* terminationSignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
