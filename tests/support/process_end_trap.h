#pragma once

// While alive, an end of the process throws ProcessEnded instead, so a test
// can check what happened before the exit.
struct ProcessEnded {
    int exitCode;
};

class ProcessEndTrap {
public:
    ProcessEndTrap();
    ~ProcessEndTrap();
    ProcessEndTrap(const ProcessEndTrap&) = delete;
    ProcessEndTrap& operator=(const ProcessEndTrap&) = delete;
};

// Runs fn and returns the exit code it ended with, or -1 when it returned.
template <class Fn>
int exitCodeOf(Fn&& fn) {
    ProcessEndTrap trap;
    try {
        fn();
    } catch (const ProcessEnded& ended) {
        return ended.exitCode;
    }
    return -1;
}
