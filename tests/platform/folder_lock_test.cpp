/*
 * Checks that a lock file has one holder at a time, within a process and between two, and that the
 * lock goes when its owner is destroyed or killed.
 */
#include "platform/folder_lock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using State = FolderLock::State;

TEST(FolderLock, OneHolderAtATimeAndTheSystemLetsGoWhenItEnds) {
    TempFolder dir;
    const std::string file = dir / "halvory-launcher.lock";
    {
        FolderLock first = FolderLock::tryTake(file);
        ASSERT_EQ(first.state(), State::Held) << first.problem();
        // A second try does not wait: it reports Busy, even within the same process.
        EXPECT_EQ(FolderLock::tryTake(file).state(), State::Busy);
    }
    EXPECT_EQ(FolderLock::tryTake(file).state(), State::Held);  // released with its owner

    // A holder killed without a chance to clean up leaves no stale lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FolderLock mine = FolderLock::tryTake(file);
        char held = mine.state() == State::Held ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    // Blocks until the child has tried the lock, so the next check cannot run too early. 'n' would
    // mean the child did not get it.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(FolderLock::tryTake(file).state(), State::Busy);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(FolderLock::tryTake(file).state(), State::Held);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FolderLock, AFolderThatCannotHoldTheLockSaysWhy) {
    TempFolder dir;
    // The parent folder does not exist, so this is Unusable and not Busy, and the problem names
    // the path.
    FolderLock lock = FolderLock::tryTake(dir / "missing/halvory-launcher.lock");
    EXPECT_EQ(lock.state(), State::Unusable);
    EXPECT_NE(lock.problem().find("missing/halvory-launcher.lock"), std::string::npos) << lock.problem();
}
