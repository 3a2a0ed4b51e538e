/*
 * Drives the launcher's contact with the download server from one loop. A maintenance check comes
 * first and can end the thread; after it, rounds start the feeds, check the launcher version when
 * that is due, and nap. File runs start only from a version check the server answered. The steps
 * hand results on through serverUnreachable_, launcherVersionKnown_ and the two counters, and the
 * stop flag is read again after steps that can take long.
 */
#include "update/server_worker.h"

#include "core/back_off.h"
#include "net/transport.h"
#include "published/tree_layout.h"
#include "published/version_files.h"
#include "update/launcher_offer.h"

#include <algorithm>

ServerWorker::ServerWorker(LauncherState& state, ServerWorkerHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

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
        // Start still succeeds without an answer: the loop runs, but while this flag is set only a
        // full check request makes a version check due.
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
    const LauncherOffer offer = launcherOfferIn(fetch(&TreeLayout::launcherVersion));
    serverUnreachable_ = offer.kind == LauncherOffer::Kind::Unreachable;
    if (serverUnreachable_) {
        ++failedChecks_;
        return;
    }
    failedChecks_ = 0;
    launcherVersionKnown_ = true;
    if (offer.kind == LauncherOffer::Kind::NoneOffered) {
        hooks_.log("The download server offers no launcher release (" +
                   TreeLayout(state_.endpoints.downloadBaseUrl.get()).launcherVersion() + ": " + offer.why +
                   "); this launcher stays as it is.");
    } else if (offer.version != state_.versions.launcherVersion) {
        // Returns only when the update failed or was refused, which it logs:
        // the game files are still brought up to date by this launcher.
        hooks_.selfUpdate(offer.version);
        // A stop may have come while the update was tried; without this test a file run would
        // begin during shutdown.
        if (state_.stops.stopWorkers) return;
    }
    state_.progress.statusKey = StatusKey::UpdateNotNeed;
    if (!state_.handshakes.initialCheckDone || state_.handshakes.fullCheckRequested) {
        state_.progress.statusKey = StatusKey::CheckFiles;
        // A request made during a run earns another run. Nothing in this class clears
        // fullCheckRequested, so the loop ends only when the flag is cleared elsewhere or the
        // workers are stopped.
        do {
            state_.progress.playEnabled = false;
            hooks_.runUpdate();
        } while (state_.handshakes.fullCheckRequested && !state_.stops.stopWorkers);
        state_.handshakes.initialCheckDone = true;
    }
}

bool ServerWorker::pauseAfterFailures() {
    using std::chrono::milliseconds;
    milliseconds left = backOff(failedChecks_, milliseconds(500), milliseconds(30000));
    // Sleeping in slices lets a stop be noticed within about a second: 2,500 ms becomes 1,000,
    // 1,000 and 500.
    while (left.count() > 0) {
        if (state_.stops.stopWorkers) return false;
        const milliseconds slice = std::min(left, milliseconds(1000));
        hooks_.sleep(slice);
        left -= slice;
    }
    return !state_.stops.stopWorkers;
}

void ServerWorker::wait() {
    if (launcherVersionKnown_ && (*newsLoaded_ || state_.handshakes.fullCheckRequested)) {
        // A full check request that is already set returns before the first nap, which leaves
        // pauseAfterFailures as the brake on repeated checks.
        for (int i = 0; i < 10; ++i) {
            if (state_.handshakes.fullCheckRequested || state_.stops.stopWorkers) return;
            hooks_.sleep(std::chrono::milliseconds(1000));
        }
        return;
    }
    hooks_.sleep(std::chrono::milliseconds(500));
    // Five short naps, about 2.5 seconds, pass before PLAY is enabled; then the count starts over.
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
        bool versionCheckDue = (!serverUnreachable_ && !launcherVersionKnown_ && state_.handshakes.mainScreenShown) ||
                               state_.handshakes.fullCheckRequested;
        // A server that does not answer is asked again only after a pause
        // that grows, however often CHECK FILES is pressed.
        if (versionCheckDue && pauseAfterFailures()) checkVersions();
        // Without this, wait could nap once more and enable PLAY after a stop.
        if (state_.stops.stopWorkers) break;
        wait();
    }
    return 0;
}
