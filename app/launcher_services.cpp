#include "app/launcher_services.h"

#include "account/client_count.h"
#include "account/registry_values.h"
#include "app/exits.h"
#include "core/clock.h"
#include "platform/terminal_dialog.h"
#include "platform/zenity_dialog.h"

namespace {

std::unique_ptr<Dialog> makeDialog(const CommandLine& commandLine, LauncherMode mode) {
    if (mode == LauncherMode::Headless || commandLine.answer) return std::make_unique<TerminalDialog>(commandLine.answer);
    return std::make_unique<ZenityDialog>();
}

}  // namespace

LauncherServices& assembleServices(LauncherShell& shell, const CommandLine& commandLine, LauncherMode mode) {
    auto dialog = makeDialog(commandLine, mode);
    auto boxes = std::make_unique<MessageBoxes>(*dialog, shell.state.ui.language);
    auto* services = new LauncherServices{std::move(dialog), std::move(boxes), progressSampler(), {}};
    MessageBoxes& shown = *services->boxes;

    UpdateRunHooks& hooks = services->runHooks;
    hooks.listSource.listPublicKey = shell.settings.listPublicKey;
    hooks.listSource.sleep = &systemSleep;
    hooks.listSource.accepted.newestIssued = [&shell](const std::string& server) {
        return readNewestListIssue(shell.store, server);
    };
    hooks.listSource.accepted.remember = [&shell](const std::string& server, std::int64_t issued) {
        writeNewestListIssue(shell.store, server, issued);
    };
    hooks.download.startSpacing = std::chrono::milliseconds(partStartSpacingMs(shell.settings));
    hooks.download.journalInterval = std::chrono::milliseconds(journalIntervalMs(shell.settings));
    hooks.download.maxBytesPerSecond = maxDownloadRate(shell.settings);
    hooks.download.mirrors = downloadMirrors(shell.settings);
    hooks.countGameClients = [] { return countGameClients(); };
    hooks.confirmCloseGame = [&shown] { return shown.confirmCloseGame(); };
    hooks.confirmDiskSpace = [&shown] { return shown.confirmDiskSpace(); };
    hooks.maintenance = [&shell, &shown] { exitForMaintenance(shell, [&shown] { shown.showMaintenanceMessage(); }); };
    hooks.exitLauncher = [&shell] { exitLauncher(shell); };
    return *services;
}
