/*
 * Decides whether a write that met a full disk is tried again: failures are counted and the player
 * asked under the lock, the pause is slept outside it.
 */
#include "update/disk_space_wait.h"

#include "core/back_off.h"

#include <algorithm>

DiskSpaceWait::DiskSpaceWait(std::function<bool()> confirmDiskSpace, RunStop& stop, LauncherLog& log, Options options)
    : confirm_(std::move(confirmDiskSpace)), stop_(stop), log_(log), options_(std::move(options)) {}

bool DiskSpaceWait::again(int error) {
    std::chrono::milliseconds pause;
    {
        std::lock_guard lock(lock_);
        if (stop_.requested()) return false;
        ++failures_;
        pause = backOff(failures_, options_.firstPause, options_.longestPause);
        log_.write("Allocate disk space error: " + std::to_string(error));
        if (failures_ == 1 && (!confirm_ || !confirm_())) {
            stop_.request(StopCause::NoDiskSpace);
            return false;
        }
        // Counted before the lock is let go, so a wrote() on another thread during the pause
        // cannot zero failures_ and bring a second question.
        ++waiting_;
    }
    // Slices of at most 250 ms let a stop cut the pause short.
    for (auto left = pause; left.count() > 0 && !stop_.requested();
         left -= std::min(left, std::chrono::milliseconds(250)))
        options_.sleep(std::min(left, std::chrono::milliseconds(250)));
    std::lock_guard lock(lock_);
    --waiting_;
    return !stop_.requested();
}
