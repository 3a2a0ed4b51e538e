#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

// The process ends once. The first exit to claim the latch runs its
// sequence; any other, from whatever thread (a signal during a run that is
// ending by itself), runs nothing of its own, waits for that end and ends
// with the same code, so there is one message and one save.
class ExitLatch {
public:
    // True for the first caller only.
    bool claim();
    // The winner, as the process ends with code.
    void ending(int code);
    // A later caller: blocks until the winner ends, then gives its code.
    int awaitEnd();

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool claimed_ = false;
    std::optional<int> code_;
};
