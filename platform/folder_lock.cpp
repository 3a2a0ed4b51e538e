/*
 * Takes an exclusive flock on a lock file, created when missing, and turns the outcome into a
 * state; both public calls share one loop.
 */
#include "platform/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

FolderLock FolderLock::tryTake(const std::string& lockFile) { return take(lockFile, false); }

FolderLock FolderLock::waitFor(const std::string& lockFile) { return take(lockFile, true); }

FolderLock FolderLock::take(const std::string& lockFile, bool wait) {
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return FolderLock(State::Unusable, {}, "cannot open '" + lockFile + "': " + std::strerror(errno));
    // Only the LOCK_NB form can end in EWOULDBLOCK, which means another holder.
    while (::flock(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return FolderLock(State::Busy, {}, {});
        return FolderLock(State::Unusable, {}, "cannot lock '" + lockFile + "': " + std::strerror(errno));
    }
    // The lock lasts while this descriptor stays open, so the result must own it.
    return FolderLock(State::Held, std::move(fd), {});
}
