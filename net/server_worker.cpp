/*
 * Runs the launcher's exchange with its update server as one loop. start() reads the maintenance
 * flag and game version, then run() repeats the feeds, a version check when one is due and a paced
 * wait until stopWorkers is raised. Progress, versions and handshakes are kept in the shared
 * LauncherState, while hooks do the updating and sleeping.
 */
#include "net/server_worker.h"

#include "net/http_client.h"

ServerWorker::ServerWorker(LauncherState& state, ServerWorkerHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

bool ServerWorker::fetch(const char* path, std::string& body) {
    body.clear();
    return HttpClient::getText(state_.endpoints.downloadBaseUrl.get() + path, body, nullptr, hooks_.versionFileLimit);
}

// False when the launcher is to end for maintenance.
bool ServerWorker::start() {
    state_.progress.meter.set(0);
    state_.progress.permille = 0;
    state_.progress.total = 0;
    HttpClient::globalInit();

    std::string body;
    if (!fetch("/update/is_update.dat", body)) {
        serverUnreachable_ = true;
    } else if (body == "true") {
        hooks_.maintenance();
        return false;
    } else {
        state_.progress.checkMode = CheckMode::Check;
        if (!fetch("/update/game_version.dat", body)) {
            serverUnreachable_ = true;
        } else {
            serverUnreachable_ = false;
            // The strings are compared for equality, not order, so an older version on the server
            // also leads to FullCheck.
            if (body != state_.versions.gameVersion.get()) {
                state_.progress.checkMode = CheckMode::FullCheck;
                state_.versions.gameVersion.set(body);
            }
        }
    }
    idleCount_ = 0;
    return true;
}

void ServerWorker::checkVersions() {
    std::string body;
    serverUnreachable_ = !fetch("/update/launcher_version.dat", body);
    // Without a body launcherVersionKnown_ stays as it was, so a first check that got nothing can
    // fall due again in run().
    if (body.empty()) return;
    launcherVersionKnown_ = true;
    if (body != state_.versions.launcherVersion) {
        hooks_.selfUpdate(body);
        return;
    }
    state_.progress.statusKey = StatusKey::UpdateNotNeed;
    if (!state_.handshakes.initialCheckDone || state_.handshakes.fullCheckRequested) {
        state_.progress.statusKey = StatusKey::CheckFiles;
        // Runs once for the initial check, then again for as long as fullCheckRequested is still
        // set after runUpdate; nothing here clears that flag.
        do {
            state_.progress.playEnabled = false;
            hooks_.runUpdate();
        } while (state_.handshakes.fullCheckRequested && !state_.stops.stopWorkers);
        state_.handshakes.initialCheckDone = true;
    }
}

void ServerWorker::wait() {
    // The long pause is cut into one-second sleeps so that a stop or a full check request is
    // noticed within about a second.
    if (launcherVersionKnown_ && (*newsLoaded_ || state_.handshakes.fullCheckRequested)) {
        for (int i = 0; i < 10; ++i) {
            if (state_.handshakes.fullCheckRequested || state_.stops.stopWorkers) return;
            hooks_.sleep(std::chrono::milliseconds(1000));
        }
        return;
    }
    hooks_.sleep(std::chrono::milliseconds(500));
    // Five short waits of 500 ms, about 2.5 s, pass before play is enabled.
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
        // A requested full check overrides the other conditions, even with the server unreachable
        // or the version known.
        bool versionCheckDue = (!serverUnreachable_ && !launcherVersionKnown_ && state_.handshakes.mainScreenShown) ||
                               state_.handshakes.fullCheckRequested;
        if (versionCheckDue) checkVersions();
        if (state_.stops.stopWorkers) break;
        wait();
    }
    return 0;
}
