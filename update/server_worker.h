#pragma once

#include "core/clock.h"
#include "core/launcher_state.h"
#include "net/fetch_result.h"
#include "published/tree_layout.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// What the worker sets in motion; the program binds these to the real
// parts, tests to stand-ins.
struct ServerWorkerHooks {
    std::function<void()> maintenance;  // tells the player, then ends the launcher
    // Given the announced launcher version; ends the process when it succeeds, returns when it fails.
    std::function<void(const std::string& announcedVersion)> selfUpdate;
    std::function<void()> runUpdate;  // one update run; returns when it has ended
    std::function<void(std::shared_ptr<std::atomic<bool>> newsLoaded)> startNewsFeed;
    std::function<void()> startStatusFeed;
    std::function<void(const std::string&)> log = [](const std::string&) {};
    Sleeper sleep;
    // How long each version file may take to arrive; tests on a busy machine
    // give the loopback server longer.
    std::chrono::milliseconds versionFileLimit = std::chrono::seconds(2);
};

// The background thread that reads the operator's version files, decides
// when files are checked and keeps the idle status keys moving.
class ServerWorker {
public:
    ServerWorker(LauncherState& state, ServerWorkerHooks hooks);

    // The thread's body; returns 0 once stopWorkers is seen.
    int run();

private:
    // One of the version files, from the download server as it is set now.
    FetchResult fetch(std::string (TreeLayout::*file)() const);
    bool start();
    void checkVersions();
    void wait();
    // Before a version check that follows failed ones; false when the
    // workers were stopped meanwhile.
    bool pauseAfterFailures();

    LauncherState& state_;
    ServerWorkerHooks hooks_;
    bool serverUnreachable_ = false;
    bool launcherVersionKnown_ = false;
    // Shared with detached news threads, which may outlive the worker.
    std::shared_ptr<std::atomic<bool>> newsLoaded_ = std::make_shared<std::atomic<bool>>(false);
    int idleCount_ = 0;
    int failedChecks_ = 0;  // version checks in a row that got no answer
};
