#include "app/windowed_launcher.h"

#include "account/client_count.h"
#include "account/game_launch.h"
#include "account/language_file.h"
#include "account/saved_accounts.h"
#include "account/sign_in.h"
#include "account/web_feeds.h"
#include "app/exits.h"
#include "app/frame_loop.h"
#include "core/message_boxes.h"
#include "core/worker_thread.h"
#include "net/progress_sampler.h"
#include "net/self_update.h"
#include "net/server_worker.h"
#include "platform/browser.h"
#include "platform/executable_path.h"
#include "platform/terminal_dialog.h"
#include "platform/window/launcher_window.h"
#include "platform/zenity_dialog.h"
#include "ui/screens.h"
#include "ui/widget_gallery.h"
#include "update/update_run.h"

#include <memory>
#include <thread>

namespace {

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

int runWindowedLauncher(LauncherShell& shell, const CommandLine& commandLine,
                        const std::vector<std::string>& arguments) {
    // Unattended runs answer every question the same way instead of asking.
    // The dialog and the boxes live as long as the threads that ask: never destroyed.
    Dialog* dialog = commandLine.answer ? static_cast<Dialog*>(new TerminalDialog(commandLine.answer))
                                        : static_cast<Dialog*>(new ZenityDialog());
    static MessageBoxes* boxes = nullptr;
    boxes = new MessageBoxes(*dialog, shell.state.ui.language);

    // Detached threads use these until the process ends; they are never destroyed.
    auto* accounts = new AccountContext(shell.state, shell.store, currentUserSeal(), *boxes, shell.folder,
                                        accountSettingsFrom(shell.settings));
    accounts->endAfterGameStart = [&shell] { exitAfterGameStart(shell); };
    accounts->launchStep = [accounts](bool anyUnverified) { runLaunchStep(*accounts, anyUnverified); };
    auto* feeds = new WebFeeds(shell.state);

    ProgressSampler& sampler = progressSampler();
    UpdateRunHooks runHooks;
    runHooks.listSource = {shell.settings.listPublicKey, &sleepFor};
    runHooks.download.startSpacing = std::chrono::milliseconds(partStartSpacingMs(shell.settings));
    runHooks.countGameClients = [] { return countGameClients(); };
    runHooks.confirmCloseGame = [] { return boxes->confirmCloseGame(); };
    runHooks.confirmDiskSpace = [] { return boxes->confirmDiskSpace(); };
    runHooks.maintenance = [&shell] { exitForMaintenance(shell, [] { boxes->showMaintenanceMessage(); }); };
    runHooks.exitLauncher = [&shell] { exitLauncher(shell); };

    ServerWorkerHooks workerHooks;
    workerHooks.maintenance = runHooks.maintenance;
    workerHooks.selfUpdate = [&shell, &sampler, arguments] {
        selfUpdate(SelfUpdateContext{shell.state, shell.log, sampler, shell.folder, executablePath(),
                                     shell.settings.updatePublicKey, arguments, [&shell] { exitForNewLauncher(shell); }});
    };
    workerHooks.runUpdate = [&shell, &sampler, runHooks] { UpdateRun(shell.engine, sampler, shell.folder, runHooks).runUpdate(); };
    workerHooks.startNewsFeed = [feeds](std::shared_ptr<std::atomic<bool>> loaded) {
        feeds->startNewsFeed(std::move(loaded));
    };
    workerHooks.startStatusFeed = [feeds] { feeds->startStatusFeed(); };
    workerHooks.sleep = &sleepFor;

    FrameLoopHooks hooks;
    hooks.startWorkers = [&shell, workerHooks, accounts] {
        auto worker = std::make_shared<ServerWorker>(shell.state, workerHooks);
        if (auto thread = createWorkerThread(0, [worker](int) { worker->run(); }, shell.log)) thread->detach();
        startSignInThread(*accounts);
    };
    static LauncherWindow* window = nullptr;
    hooks.windowReady = [](LauncherWindow& ready) { window = &ready; };
    ScreenActions actions;
    actions.minimize = [] {
        if (window) window->minimize();
    };
    actions.close = [&shell] { requestClose(shell, [] { return boxes->confirmRestartCheck(); }); };
    actions.openUrl = [](const std::string& url) { openInBrowser(url); };
    actions.openConfigTool = [&shell, accounts] {
        openConfigTool(shell.folder, accounts->settings,
                       [](const std::string& title) { return LauncherWindow::raiseWindowByTitle(title); });
    };
    actions.countGameClients = [] { return countGameClients(); };
    actions.saveLanguage = [&shell] { saveLanguage(shell.folder, shell.state); };
    actions.saveAccounts = [accounts] { saveAccounts(*accounts); };
    actions.boxes = boxes;
    actions.accounts = accounts;
    actions.telegramLink = shell.settings.telegramLink;
    actions.discordLink = shell.settings.discordLink;
    actions.youtubeLink = shell.settings.youtubeLink;
    if (commandLine.widgetGallery) hooks.drawScreen = [&shell] { drawWidgetGallery(shell.state); };
    else hooks.drawScreen = [&shell, actions] { drawCurrentScreen(shell.state, actions); };

    startSavedAccountLoader(*accounts);
    FrameLoopOptions options;
    options.screenshotPath = commandLine.screenshotPath;
    options.screenshotFrames = commandLine.screenshotFrames;
    return runFrameLoop(shell, options, hooks);
}
