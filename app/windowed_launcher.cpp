#include "app/windowed_launcher.h"

#include "account/client_count.h"
#include "account/game_launch.h"
#include "account/language_file.h"
#include "account/saved_accounts.h"
#include "account/sign_in.h"
#include "account/web_feeds.h"
#include "app/exits.h"
#include "app/frame_loop.h"
#include "app/launcher_services.h"
#include "core/clock.h"
#include "core/detached_threads.h"
#include "core/message_boxes_frame_thread.h"
#include "platform/browser.h"
#include "platform/executable_path.h"
#include "platform/termination_signals.h"
#include "platform/window/launcher_window.h"
#include "ui/screens.h"
#include "ui/widget_gallery.h"
#include "update/self_update.h"
#include "update/server_worker.h"

#include <memory>

int runWindowedLauncher(LauncherShell& shell, const CommandLine& commandLine,
                        const std::vector<std::string>& arguments) {
    watchTerminationSignals([&shell](int number) { exitOnSignal(shell, number); });
    LauncherServices& services = assembleServices(shell, commandLine, LauncherMode::Windowed);
    MessageBoxes* boxes = services.boxes.get();

    // Detached threads use these until the process ends; they are never destroyed.
    auto* accounts = new AccountContext(shell.state, shell.store, currentUserSeal(), *boxes, shell.folder,
                                        accountSettingsFrom(shell.settings));
    accounts->endAfterGameStart = [&shell] { exitAfterGameStart(shell); };
    accounts->writeLog = [&shell](const std::string& line) { shell.log.write(line); };
    accounts->launchStep = [accounts](bool anyUnverified) { runLaunchStep(*accounts, anyUnverified); };
    auto* feeds = new WebFeeds(shell.state);

    ServerWorkerHooks workerHooks;
    workerHooks.maintenance = services.maintenance;
    workerHooks.selfUpdate = [&shell, arguments](const std::string& announcedVersion) {
        selfUpdate(
            SelfUpdateContext{shell.state, shell.log, shell.folder, executablePath(), shell.settings.updatePublicKey,
                              arguments, [&shell] { exitForNewLauncher(shell); }},
            announcedVersion);
    };
    workerHooks.runUpdate = [&shell, &services] {
        UpdateOutcome outcome =
            UpdateRun(shell.engine, nextRunConfig(services, shell.state), services.runHooks).runUpdate();
        // The window ends at once where the player can do nothing more.
        if (outcome.result == UpdateResult::Maintenance) services.maintenance();
        if (outcome.result == UpdateResult::NoDiskSpace) exitLauncher(shell);
    };
    workerHooks.startNewsFeed = [feeds](std::shared_ptr<std::atomic<bool>> loaded) {
        feeds->startNewsFeed(std::move(loaded));
    };
    workerHooks.startStatusFeed = [feeds] { feeds->startStatusFeed(); };
    workerHooks.log = [&shell](const std::string& line) { shell.log.write(line); };
    workerHooks.sleep = &systemSleep;

    FrameLoopHooks hooks;
    hooks.startWorkers = [&shell, workerHooks, accounts] {
        auto worker = std::make_shared<ServerWorker>(shell.state, workerHooks);
        detachedThreads().start(
            "server worker", [worker] { worker->run(); }, shell.log);
        startSignInThread(*accounts);
    };
    static LauncherWindow* window = nullptr;
    hooks.windowReady = [](LauncherWindow& ready) { window = &ready; };
    ScreenActions actions;
    actions.minimize = [] {
        if (window) window->minimize();
    };
    // The frame thread's boxes are shown beside the frames, so the window
    // keeps drawing while the player reads them; their answers are acted on
    // at a later frame.
    auto* frameBoxes = new FrameThreadBoxes(*boxes, [&shell](std::function<void()> procedure) {
        return detachedThreads().start("message box", std::move(procedure), shell.log);
    });
    actions.close = [&shell, frameBoxes] {
        requestClose(shell, [&shell, frameBoxes] {
            frameBoxes->confirmRestartCheck([&shell] { exitLauncher(shell); });
            return false;  // for now: OK closes at the frame after the answer
        });
    };
    actions.openUrl = [](const std::string& url) { openInBrowser(url); };
    actions.openConfigTool = [&shell, accounts] {
        openConfigTool(shell.folder, accounts->settings,
                       [](const std::string& title) { return LauncherWindow::raiseWindowByTitle(title); });
    };
    actions.countGameClients = [] { return countGameClients(); };
    actions.saveLanguage = [&shell] { saveLanguage(shell.folder, shell.state); };
    actions.saveAccounts = [accounts] { saveAccounts(*accounts); };
    actions.boxes = frameBoxes;
    actions.accounts = accounts;
    actions.telegramLink = shell.settings.telegramLink;
    actions.discordLink = shell.settings.discordLink;
    actions.youtubeLink = shell.settings.youtubeLink;
    if (commandLine.widgetGallery)
        hooks.drawScreen = [&shell] { drawWidgetGallery(shell.state); };
    else
        hooks.drawScreen = [&shell, actions, frameBoxes] {
            frameBoxes->deliverAnswers();
            drawCurrentScreen(shell.state, actions);
        };

    startSavedAccountLoader(*accounts);
    FrameLoopOptions options;
    options.screenshotPath = commandLine.screenshotPath;
    options.screenshotFrames = commandLine.screenshotFrames;
    return runFrameLoop(shell, options, hooks);
}
