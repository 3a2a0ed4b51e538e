#pragma once

#include "platform/unique_fd.h"

#include <string>
#include <utility>

// One launcher per game folder: an advisory lock on a file in it, which the
// system releases when the process ends, however it ends, so a crash leaves
// no stale lock behind. Programs the launcher starts do not inherit it.
class FolderLock {
public:
    enum class State {
        Held,      // this process holds the lock
        Busy,      // another process holds it
        Unusable,  // the lock file cannot be opened or locked; problem says why
    };

    // One try, without waiting.
    static FolderLock tryTake(const std::string& lockFile);
    // Waits as long as another process holds it; a signal that ends the
    // process ends the wait.
    static FolderLock waitFor(const std::string& lockFile);

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }

private:
    static FolderLock take(const std::string& lockFile, bool wait);
    FolderLock(State state, UniqueFd fd, std::string problem)
        : state_(state), fd_(std::move(fd)), problem_(std::move(problem)) {}

    State state_;
    UniqueFd fd_;
    std::string problem_;
};
