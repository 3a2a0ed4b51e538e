#pragma once

#include "core/clock.h"
#include "core/launcher_log.h"
#include "update/run_stop.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// What a write does while the disk is full. The player is asked once per
// stall; after OK the write is tried again after a pause that doubles up to
// half a minute, so a disk that stays full costs neither a core nor a flood
// of questions or log lines. A stop of the run ends the wait. Threads that
// meet the full disk at once share one stall: one question, one back-off.
class DiskSpaceWait {
public:
    struct Options {
        std::chrono::milliseconds firstPause{500};
        std::chrono::milliseconds longestPause{30000};
        Sleeper sleep = systemSleep;
    };

    DiskSpaceWait(std::function<bool()> confirmDiskSpace, RunStop& stop, LauncherLog& log)
        : DiskSpaceWait(std::move(confirmDiskSpace), stop, log, Options{}) {}
    DiskSpaceWait(std::function<bool()> confirmDiskSpace, RunStop& stop, LauncherLog& log, Options options);

    // After a write failed for want of space (errno): true when it is to be
    // tried again, false when the run stops (Cancel, or a stop meanwhile).
    bool again(int error);
    // A write went through: once no other write waits to be tried again,
    // the stall is over, and the next one asks again.
    void wrote() {
        std::lock_guard lock(lock_);
        if (waiting_ == 0) failures_ = 0;
    }

private:
    std::function<bool()> confirm_;
    RunStop& stop_;
    LauncherLog& log_;
    Options options_;
    std::mutex lock_;   // held while the player is asked, so a stall asks once
    int failures_ = 0;  // failed tries in this stall
    int waiting_ = 0;   // writes in their pause before trying again
};
