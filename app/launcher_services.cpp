/*
 * Builds what an update run needs, for the window and the headless run alike. assembleServices
 * picks a dialog, puts message boxes on top of it and fills a base configuration and hooks whose
 * lambdas refer back to the shell and the boxes, so both must outlive every run. nextRunConfig
 * copies that base for each run and adds what is settled later.
 */
#include "app/launcher_services.h"

#include "account/client_count.h"
#include "account/registry_values.h"
#include "app/exits.h"
#include "core/clock.h"
#include "platform/terminal_dialog.h"
#include "platform/zenity_dialog.h"

namespace {

std::unique_ptr<Dialog> makeDialog(const CommandLine& commandLine, LauncherMode mode) {
    // A fixed answer selects the terminal dialog in a windowed run too, as only that dialog is
    // given the answer.
    if (mode == LauncherMode::Headless || commandLine.answer)
        return std::make_unique<TerminalDialog>(commandLine.answer);
    return std::make_unique<ZenityDialog>();
}

}  // namespace

UpdateConfig nextRunConfig(const LauncherServices& services, const LauncherState& state) {
    // A copy, so the assembled base stays unchanged for the run after this one.
    UpdateConfig config = services.runConfig;
    config.checkMode = state.progress.checkMode;
    config.announcedVersion = state.versions.announcedGameVersion.get();
    return config;
}

LauncherServices& assembleServices(LauncherShell& shell, const CommandLine& commandLine, LauncherMode mode) {
    auto dialog = makeDialog(commandLine, mode);
    auto boxes = std::make_unique<MessageBoxes>(*dialog, shell.state.ui.language);
    // Moving the pointers leaves the dialog and the boxes where they are on the heap, so
    // references to them stay valid.
    auto* services = new LauncherServices{std::move(dialog), std::move(boxes), progressSampler(), {}, {}, {}};
    MessageBoxes& shown = *services->boxes;

    UpdateConfig& config = services->runConfig;
    config.gameFolder = shell.folder;
    // Read once: nextRunConfig does not take the address from the state again.
    config.baseUrl = shell.state.endpoints.downloadBaseUrl.get();
    config.listSource.listPublicKey = shell.settings.listPublicKey;
    config.listSource.sleep = &systemSleep;
    config.listSource.keptIn = shell.folder;
    config.listSource.accepted.newest = [&shell](const std::string& server, const std::string& key) {
        return readNewestList(shell.store, server, key);
    };
    config.listSource.accepted.remember = [&shell](const std::string& server, const std::string& key,
                                                   const TakenStatement& taken) {
        writeNewestList(shell.store, server, key, taken);
    };
    config.acceptedManifests.newest = [&shell](const std::string& server, const std::string& key) {
        return readNewestManifest(shell.store, server, key);
    };
    config.acceptedManifests.remember = [&shell](const std::string& server, const std::string& key,
                                                 const TakenStatement& taken) {
        writeNewestManifest(shell.store, server, key, taken);
    };
    config.download.startSpacing = std::chrono::milliseconds(partStartSpacingMs(shell.settings));
    config.download.journalInterval = std::chrono::milliseconds(journalIntervalMs(shell.settings));
    config.download.maxBytesPerSecond = maxDownloadRate(shell.settings);
    config.download.mirrors = downloadMirrors(shell.settings);
    config.download.connectionsPerServer = connectionsPerServer(shell.settings);
    config.deltaUpdates = deltaUpdates(shell.settings);
    UpdateRunHooks& hooks = services->runHooks;
    hooks.countGameClients = [] { return countGameClients(); };
    // Capturing shown by reference binds to the boxes themselves, not to the local name, so the
    // hook still works after this function has returned.
    hooks.confirmCloseGame = [&shown] { return shown.confirmCloseGame(); };
    hooks.confirmDiskSpace = [&shown] { return shown.confirmDiskSpace(); };
    services->maintenance = [&shell, &shown] {
        // The exit is claimed before the notice is shown, so a second thread that finds
        // maintenance shows no second notice.
        exitForMaintenance(shell, [&shown] { shown.showMaintenanceMessage(); });
    };
    return *services;
}
