/*
 * Runs the launcher's background loop. run calls start once for the maintenance notice and the
 * game version, then starts feeds, checks versions when that is due, and waits, until stopWorkers
 * is set. What the fetches leave in serverUnreachable_ and launcherVersionKnown_, together with
 * the shared handshakes, decides when the next check is due and how long wait sleeps.
 */
#include "update/server_worker.h"

#include "net/transport.h"
#include "published/tree_layout.h"
#include "published/version_files.h"

ServerWorker::ServerWorker(LauncherState& state, ServerWorkerHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

// Builds the layout anew from the base URL for each request, so a changed download server applies
// from the next file on.
FetchResult ServerWorker::fetch(std::string (TreeLayout::*file)() const) {
    return transport().getText({(TreeLayout(state_.endpoints.downloadBaseUrl.get()).*file)()}, hooks_.versionFileLimit);
}

// False when the launcher is to end for maintenance.
bool ServerWorker::start() {
    state_.progress.meter.set(0);
    state_.progress.permille = 0;
    state_.progress.total = 0;

    FetchResult maintenance = fetch(&TreeLayout::maintenance);
    if (!maintenance) {
        serverUnreachable_ = true;
    } else if (announcesMaintenance(maintenance.body)) {
        hooks_.maintenance();
        return false;
    } else {
        state_.progress.checkMode = CheckMode::Check;
        FetchResult gameVersion = fetch(&TreeLayout::gameVersion);
        serverUnreachable_ = !gameVersion;
        // Only announced: the run compares the version the list is signed
        // for, which an unsigned file cannot decide alone.
        if (gameVersion && gameVersion.status == 200) state_.versions.announcedGameVersion.set(gameVersion.body);
    }
    idleCount_ = 0;
    return true;
}

void ServerWorker::checkVersions() {
    // What arrived is taken even from a transfer that broke off.
    FetchResult launcherVersion = fetch(&TreeLayout::launcherVersion);
    serverUnreachable_ = !launcherVersion;
    // While no version has ever arrived, wait takes its short sleeps, which end by enabling PLAY
    // without a file check.
    if (launcherVersion.body.empty()) return;
    launcherVersionKnown_ = true;
    if (launcherVersion.body != state_.versions.launcherVersion) {
        hooks_.selfUpdate(launcherVersion.body);
        return;
    }
    state_.progress.statusKey = StatusKey::UpdateNotNeed;
    if (!state_.handshakes.initialCheckDone || state_.handshakes.fullCheckRequested) {
        state_.progress.statusKey = StatusKey::CheckFiles;
        do {
            state_.progress.playEnabled = false;
            hooks_.runUpdate();
        } while (state_.handshakes.fullCheckRequested && !state_.stops.stopWorkers);
        state_.handshakes.initialCheckDone = true;
    }
}

void ServerWorker::wait() {
    // A full check requested while the version is unknown takes the short sleep below, so a server
    // that does not answer is asked at intervals, not in a tight loop.
    if (launcherVersionKnown_ && (*newsLoaded_ || state_.handshakes.fullCheckRequested)) {
        for (int i = 0; i < 10; ++i) {
            if (state_.handshakes.fullCheckRequested || state_.stops.stopWorkers) return;
            hooks_.sleep(std::chrono::milliseconds(1000));
        }
        return;
    }
    hooks_.sleep(std::chrono::milliseconds(500));
    // Four passes return here; the fifth, after about 2.5 seconds, sets the status and enables
    // PLAY.
    if (++idleCount_ < 5) return;
    state_.progress.statusKey = serverUnreachable_ ? StatusKey::ConnectServer : StatusKey::CheckFinish;
    state_.progress.playEnabled = true;
    idleCount_ = 0;
}

int ServerWorker::run() {
    if (!start()) return 0;
    while (!state_.stops.stopWorkers) {
        if (!*newsLoaded_) hooks_.startNewsFeed(newsLoaded_);
        hooks_.startStatusFeed();
        // After a failed fetch only a requested full check asks the server again.
        bool versionCheckDue = (!serverUnreachable_ && !launcherVersionKnown_ && state_.handshakes.mainScreenShown) ||
                               state_.handshakes.fullCheckRequested;
        if (versionCheckDue) checkVersions();
        if (state_.stops.stopWorkers) break;
        wait();
    }
    return 0;
}
