#include "app/exits.h"

#include "account/registry_values.h"
#include "core/detached_threads.h"
#include "platform/process_end.h"
#include "platform/termination_signals.h"

namespace {

[[noreturn]] void endLauncher(LauncherShell& shell, bool saveLists, int code = 0) {
    detachedThreads().requestStop(shell.state);
    if (saveLists) shell.engine.saveLocalLists(shell.folder);
    shell.log.close();
    endProcess(code);
}

}  // namespace

void exitLauncher(LauncherShell& shell) { endLauncher(shell, true); }

void exitForNewLauncher(LauncherShell& shell) { endLauncher(shell, false); }

void saveGameVersion(LauncherShell& shell) {
    writeRegistryText(shell.store, kRegistryKey, "GAME_VER", shell.state.versions.gameVersion.get());
}

void exitAfterGameStart(LauncherShell& shell) {
    saveGameVersion(shell);
    exitLauncher(shell);
}

void exitForMaintenance(LauncherShell& shell, const std::function<void()>& showNotice) {
    showNotice();
    exitLauncher(shell);
}

void requestClose(LauncherShell& shell, const std::function<bool()>& confirmRestartCheck) {
    if (!shell.state.progress.updateRunActive) {
        saveGameVersion(shell);
        exitLauncher(shell);
    }
    // The versions are compared again at the next start, so an interrupted
    // check is never taken for a finished one.
    if (confirmRestartCheck()) exitLauncher(shell);
}

void exitOnSignal(LauncherShell& shell, int signalNumber) {
    if (!shell.state.progress.updateRunActive) saveGameVersion(shell);
    shell.log.write(std::string("Ended by ") + terminationSignalName(signalNumber) + ".");
    endLauncher(shell, true, 128 + signalNumber);
}

void handleWindowDestroyed(LauncherShell& shell) {
    detachedThreads().requestStop(shell.state);
    shell.log.close();
    shell.engine.saveLocalLists(shell.folder);
}
