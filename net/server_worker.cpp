#include "net/server_worker.h"

#include "net/http_client.h"

ServerWorker::ServerWorker(LauncherState& state, ServerWorkerHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

bool ServerWorker::fetch(const char* path, std::string& body) {
    body.clear();
    return HttpClient::getText(state_.downloadBaseUrl.get() + path, body, nullptr, hooks_.versionFileLimit);
}

// False when the launcher is to end for maintenance.
bool ServerWorker::start() {
    state_.meter.set(0);
    state_.progressPermille = 0;
    state_.progressTotal = 0;
    HttpClient::globalInit();

    std::string body;
    if (!fetch("/update/is_update.dat", body)) {
        serverUnreachable_ = true;
    } else if (body == "true") {
        hooks_.maintenance();
        return false;
    } else {
        state_.checkMode.set("CHECK");
        if (!fetch("/update/game_version.dat", body)) {
            serverUnreachable_ = true;
        } else {
            serverUnreachable_ = false;
            if (body != state_.gameVersion.get()) {
                state_.checkMode.set("FULL_CHECK");
                state_.gameVersion.set(body);
            }
        }
    }
    idleCount_ = 0;
    return true;
}

void ServerWorker::checkVersions() {
    std::string body;
    serverUnreachable_ = !fetch("/update/launcher_version.dat", body);
    if (body.empty()) return;
    launcherVersionKnown_ = true;
    if (body != state_.launcherVersion) {
        hooks_.selfUpdate();
        return;
    }
    state_.statusKey.set("UPDATE_NOT_NEED");
    if (!state_.initialCheckDone || state_.fullCheckRequested) {
        state_.statusKey.set("CHECK_FILES");
        do {
            state_.playEnabled = false;
            hooks_.runUpdate();
        } while (state_.fullCheckRequested && !state_.stopWorkers);
        state_.initialCheckDone = true;
    }
}

void ServerWorker::wait() {
    if (launcherVersionKnown_ && (*newsLoaded_ || state_.fullCheckRequested)) {
        for (int i = 0; i < 10; ++i) {
            if (state_.fullCheckRequested || state_.stopWorkers) return;
            hooks_.sleep(std::chrono::milliseconds(1000));
        }
        return;
    }
    hooks_.sleep(std::chrono::milliseconds(500));
    if (++idleCount_ < 5) return;
    state_.statusKey.set(serverUnreachable_ ? "CONNECT_SERVER" : "CHECK_FINISH");
    state_.playEnabled = true;
    idleCount_ = 0;
}

int ServerWorker::run() {
    if (!start()) return 0;
    while (!state_.stopWorkers) {
        if (!*newsLoaded_) hooks_.startNewsFeed(newsLoaded_);
        hooks_.startStatusFeed();
        bool versionCheckDue = (!serverUnreachable_ && !launcherVersionKnown_ && state_.mainScreenShown) ||
                               state_.fullCheckRequested;
        if (versionCheckDue) checkVersions();
        if (state_.stopWorkers) break;
        wait();
    }
    return 0;
}
