/*
 * Lets one launcher at a time work in a game folder, by means of a lock file there.
 * claimGameFolder tries the lock once; if another process has it, the command line decides between
 * waiting, ending with a code and raising the running window. A lock that was obtained goes to
 * keep, which holds on to it. An empty result means go on, a value is the exit code.
 */
#include "app/game_folder_claim.h"

#include "app/headless_update.h"
#include "app/window_title.h"
#include "core/clock.h"
#include "core/launcher_files.h"
#include "platform/folder_lock.h"
#include "platform/window/launcher_window.h"

#include <chrono>
#include <cstdio>

namespace {

// A launcher that has just started its successor ends within moments.
constexpr auto kEndingLauncherWait = std::chrono::seconds(3);

// Held until the process ends: the system then lets the folder go.
FolderLock* held = nullptr;

std::optional<int> keep(FolderLock lock) {
    if (lock.state() == FolderLock::State::Unusable)
        std::fprintf(stderr, "halvory-launcher: %s; going on without guarding the game folder.\n",
                     lock.problem().c_str());
    // On the heap and never deleted, so neither the return from here nor static destruction lets
    // the folder go early.
    held = new FolderLock(std::move(lock));
    return std::nullopt;
}

}  // namespace

std::optional<int> claimGameFolder(const std::string& folder, const CommandLine& commandLine) {
    const std::string lockFile = folder + kFolderLockName;
    FolderLock lock = FolderLock::tryTake(lockFile);
    // Unusable passes here too: only Busy means that another launcher has the folder.
    if (lock.state() != FolderLock::State::Busy) return keep(std::move(lock));

    if (commandLine.update) {
        if (commandLine.noWait) {
            std::fprintf(stderr, "Another launcher is running in the game folder %s.\n", folder.c_str());
            return kFolderBusy;
        }
        std::fprintf(stderr, "Another launcher is running in the game folder %s; waiting for it to end.\n",
                     folder.c_str());
        return keep(FolderLock::waitFor(lockFile));
    }

    // With a try about every 100 ms, 3 s allow some 30 tries. The steady clock keeps that limit
    // when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + kEndingLauncherWait;
    while (std::chrono::steady_clock::now() < until) {
        systemSleep(std::chrono::milliseconds(100));
        lock = FolderLock::tryTake(lockFile);
        if (lock.state() != FolderLock::State::Busy) return keep(std::move(lock));
    }
    const bool raised = LauncherWindow::raiseWindowByTitle(kLauncherWindowTitle);
    std::fprintf(stderr, "The launcher is already running in the game folder %s%s.\n", folder.c_str(),
                 raised ? "; it was brought to the front" : "");
    return 0;
}
