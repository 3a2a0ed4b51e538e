/*
 * Guards the claim and the exit code with one mutex; a waiter arriving after ending() returns at
 * once, since the code is stored.
 */
#include "app/exit_latch.h"

bool ExitLatch::claim() {
    std::lock_guard lock(lock_);
    if (claimed_) return false;
    claimed_ = true;
    return true;
}

void ExitLatch::ending(int code) {
    {
        std::lock_guard lock(lock_);
        code_ = code;
    }
    ended_.notify_all();
}

int ExitLatch::awaitEnd() {
    std::unique_lock lock(lock_);
    ended_.wait(lock, [this] { return code_.has_value(); });
    return *code_;
}
