#include "app/exits.h"

#include "account/registry_values.h"
#include "core/detached_threads.h"
#include "platform/process_end.h"
#include "platform/termination_signals.h"

#include <cstdio>

namespace {

// Claims the end of the process; an exit that comes second waits for the
// first to end the process and ends as it did.
void claimExit(LauncherShell& shell) {
    if (!shell.exit.claim()) endProcess(shell.exit.awaitEnd());
}

[[noreturn]] void endLauncher(LauncherShell& shell, bool saveLists, int code = 0) {
    detachedThreads().requestStop(shell.state);
    if (saveLists) shell.engine.saveLocalLists(shell.folder);
    shell.log.close();
    shell.exit.ending(code);
    endProcess(code);
}

}  // namespace

void exitLauncher(LauncherShell& shell) {
    claimExit(shell);
    endLauncher(shell, true);
}

void exitForNewLauncher(LauncherShell& shell) {
    claimExit(shell);
    endLauncher(shell, false);
}

void saveGameVersion(LauncherShell& shell) {
    writeRegistryText(shell.store, kRegistryKey, "GAME_VER", shell.state.versions.gameVersion.get());
}

void exitAfterGameStart(LauncherShell& shell) {
    claimExit(shell);
    saveGameVersion(shell);
    endLauncher(shell, true);
}

void exitForMaintenance(LauncherShell& shell, const std::function<void()>& showNotice) {
    claimExit(shell);
    showNotice();
    endLauncher(shell, true);
}

void requestClose(LauncherShell& shell, const std::function<bool()>& confirmRestartCheck) {
    if (!shell.state.progress.updateRunActive) {
        claimExit(shell);
        saveGameVersion(shell);
        endLauncher(shell, true);
    }
    // The versions are compared again at the next start, so an interrupted
    // check is never taken for a finished one.
    if (confirmRestartCheck()) exitLauncher(shell);
}

void exitOnSignal(LauncherShell& shell, int signalNumber) {
    claimExit(shell);
    if (!shell.state.progress.updateRunActive) saveGameVersion(shell);
    shell.log.write(std::string("Ended by ") + terminationSignalName(signalNumber) + ".");
    endLauncher(shell, true, 128 + signalNumber);
}

void exitHeadlessRun(LauncherShell& shell, int code, const std::string& message, const std::function<void()>& first) {
    claimExit(shell);
    if (first) first();
    shell.log.write("Exit " + std::to_string(code) + ": " + message);
    std::fprintf(code == 0 ? stdout : stderr, "\n%s\n", message.c_str());
    endLauncher(shell, true, code);
}

void handleWindowDestroyed(LauncherShell& shell) {
    claimExit(shell);
    detachedThreads().requestStop(shell.state);
    shell.log.close();
    shell.engine.saveLocalLists(shell.folder);
    // The frame loop returns 0; an exit called during the teardown ends the same way.
    shell.exit.ending(0);
}
