#include "update/server_worker.h"
#include "core/shared_value.h"
#include "tests/support/state_printing.h"
#include "tests/support/stepped_sleeper.h"
#include "tools/operator_server/operator_server.h"

#include "tests/support/eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

using operator_server::Fault;
using operator_server::OperatorServer;
using std::chrono::milliseconds;

namespace {

const milliseconds kShortWait{500};
const milliseconds kLongWaitSlice{1000};
// The launcher gives a version file 2 s; a busy machine may keep the loopback
// server from answering that fast, and these tests are about the worker.
const milliseconds kPatientLimit{30000};

// A worker against the operator server, with stand-ins for what it sets in
// motion. The test holds its waits: it lets the worker through as many as it
// needs and looks at it while it stands in the next one.
struct WorkerFixture : testing::Test {
    OperatorServer server;
    LauncherState state;
    SteppedSleeper sleeper;
    std::atomic<int> maintenanceShown{0}, selfUpdates{0}, runs{0}, newsFeeds{0}, statusFeeds{0};
    SharedValue<std::string> announcedToSelfUpdate;
    SharedValue<std::string> logged;  // the worker's log lines, one after another
    std::function<void()> duringRun = [] {};
    bool newsArrives = false;  // whether the news feed stand-in reports the news as loaded
    std::thread thread;
    LauncherState* running = &state;  // the state of the worker started last

    void SetUp() override {
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("2.0.1");
        server.setLauncherVersion("1.4.7");
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
    }
    void TearDown() override { stopWorker(); }

    void startWorker() { startWorker(state); }
    void startWorker(LauncherState& target) {
        running = &target;
        ServerWorkerHooks hooks;
        hooks.maintenance = [this, &target] {
            ++maintenanceShown;
            target.stops.stopWorkers = true;  // the real notice ends the process
        };
        hooks.selfUpdate = [this](const std::string& announced) {
            announcedToSelfUpdate.set(announced);
            ++selfUpdates;
        };
        hooks.runUpdate = [this, &target] {
            ++runs;
            target.handshakes.fullCheckRequested = false;  // what a run does at its start
            duringRun();
        };
        hooks.startNewsFeed = [this](std::shared_ptr<std::atomic<bool>> loaded) {
            ++newsFeeds;
            if (newsArrives) *loaded = true;
        };
        hooks.startStatusFeed = [this] { ++statusFeeds; };
        hooks.log = [this](const std::string& line) { logged.set(logged.get() + line + "\n"); };
        hooks.sleep = std::ref(sleeper);
        hooks.versionFileLimit = kPatientLimit;
        thread = std::thread([&target, hooks] { ServerWorker(target, hooks).run(); });
    }

    void stopWorker() {
        running->stops.stopWorkers = true;
        sleeper.open();
        if (thread.joinable()) thread.join();
        running = &state;
    }

    int requestsFor(const std::string& path) const {
        int n = 0;
        for (const auto& request : server.requests()) n += request.path == path;
        return n;
    }
};

}  // namespace

TEST_F(WorkerFixture, MaintenanceEndsTheLauncherButOnlyForExactlyTrue) {
    server.setFile("/update/is_update.dat", "true\n");
    startWorker();
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
    EXPECT_EQ(maintenanceShown, 0);
    EXPECT_EQ(state.progress.checkMode, CheckMode::Check);
    stopWorker();

    LauncherState freshState;
    freshState.endpoints.downloadBaseUrl.set(server.baseUrl());
    server.setMaintenance(true);
    int shown = 0;
    ServerWorkerHooks hooks;
    hooks.maintenance = [&] { ++shown; };
    hooks.versionFileLimit = kPatientLimit;
    EXPECT_EQ(ServerWorker(freshState, hooks).run(), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(freshState.progress.checkMode, CheckMode::None);
    EXPECT_EQ(requestsFor("/update/game_version.dat"), 1);  // only the first worker's
}

// The version file only announces: the run compares the version its list
// is signed for, so the worker changes neither the mode nor the version.
TEST_F(WorkerFixture, TheVersionFileIsHandedOnAsAnnounced) {
    struct Case {
        const char* name;
        std::string published;
        std::optional<Fault> fault;
        std::optional<std::string> announced;  // nothing: no version was read
    } cases[] = {
        {"same", "2.0.1", std::nullopt, "2.0.1"},
        {"newer", "2.0.2", std::nullopt, "2.0.2"},
        {"empty", "", std::nullopt, ""},
        {"unreachable", "2.0.3", Fault::reset(0), std::nullopt},
        {"an error page", "2.0.3", Fault::errorPage(404), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherState freshState;
        freshState.endpoints.downloadBaseUrl.set(server.baseUrl());
        freshState.versions.gameVersion.set("2.0.1");
        server.clearFaults();
        server.setFile("/update/game_version.dat", c.published);
        if (c.fault) server.addFault("/update/game_version.dat", *c.fault);
        ServerWorkerHooks hooks;
        hooks.startNewsFeed = [](auto) {};
        hooks.startStatusFeed = [&] { freshState.stops.stopWorkers = true; };  // one cycle is enough
        hooks.sleep = [](auto) {};
        hooks.versionFileLimit = kPatientLimit;
        ServerWorker(freshState, hooks).run();
        EXPECT_EQ(freshState.progress.checkMode.load(), CheckMode::Check);
        EXPECT_EQ(freshState.versions.gameVersion.get(), "2.0.1");
        EXPECT_EQ(freshState.versions.announcedGameVersion.get(), c.announced);
    }
}

TEST_F(WorkerFixture, BeforeSignInItOnlyCyclesAndEnablesPlayEveryFifthHalfSecond) {
    state.progress.meter.set(77);
    state.progress.total = 100;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_EQ(state.progress.meter.get(), 0U);
    EXPECT_EQ(state.progress.total, 0U);
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckUpdate);  // four idle waits are not enough
    EXPECT_FALSE(state.progress.playEnabled);

    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
    EXPECT_TRUE(state.progress.playEnabled);

    // The count starts again: another key stays for four more waits.
    state.progress.statusKey = StatusKey::DownloadUpdate;
    ASSERT_TRUE(sleeper.standIn(10));
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadUpdate);
    ASSERT_TRUE(sleeper.standIn(11));
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);

    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(11, kShortWait));
    EXPECT_EQ(statusFeeds, 11);  // one of each per cycle
    EXPECT_EQ(newsFeeds, 11);    // no news yet: started on every cycle
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, ServerDownFromTheStartMeansOfflinePlay) {
    OperatorServer gone;
    gone.start();
    state.endpoints.downloadBaseUrl.set(gone.baseUrl());
    gone.stop();
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckUpdate);
    EXPECT_FALSE(state.progress.playEnabled);
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(state.progress.statusKey, StatusKey::ConnectServer);
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_TRUE(state.progress.checkMode == CheckMode::None);
    EXPECT_EQ(runs, 0);  // never a run without a check mode
    EXPECT_EQ(selfUpdates, 0);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(6, kShortWait));
}

TEST_F(WorkerFixture, AfterSignInOneAutomaticRunThenIdle) {
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(state.handshakes.initialCheckDone);
    EXPECT_FALSE(state.progress.playEnabled);  // the stand-in run does not enable it
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFiles);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);

    // Without news the waits stay short, and the fifth sets the idle key.
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(6, kShortWait));
}

TEST_F(WorkerFixture, WithTheNewsInItWaitsTenSecondsACycleUntilCheckFilesIsPressed) {
    newsArrives = true;
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(10));
    EXPECT_EQ(statusFeeds, 1);  // still in the first cycle's wait
    ASSERT_TRUE(sleeper.standIn(11));
    EXPECT_EQ(statusFeeds, 2);
    EXPECT_EQ(newsFeeds, 1);                                     // not started again once the news is in
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFiles);  // a long wait sets no idle key
    EXPECT_FALSE(state.progress.playEnabled);

    // CHECK FILES in the third second of a wait: the next cycle starts at once.
    ASSERT_TRUE(sleeper.standIn(13));
    state.handshakes.fullCheckRequested = true;
    ASSERT_TRUE(sleeper.standIn(14));
    EXPECT_EQ(statusFeeds, 3);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(14, kLongWaitSlice));
}

TEST_F(WorkerFixture, ADifferentLauncherVersionStartsTheSelfUpdateAndAFailedOneLeavesTheRunToThisLauncher) {
    server.setLauncherVersion("1.4.7\n");  // a line end makes it differ
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(selfUpdates, 1);
    EXPECT_EQ(announcedToSelfUpdate.get(), "1.4.7\n");  // what its statement must name
    EXPECT_EQ(runs, 1);  // the stand-in returned: the update failed, the game files are updated all the same
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(selfUpdates, 1);  // a failed update is not tried again by itself
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
}

// A tree published without a launcher release: the version file is missing,
// empty or an error page. No self-update is offered; the run goes on, once.
TEST_F(WorkerFixture, NoLauncherReleaseOfferedMeansTheRunGoesOn) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: not in the tree
        std::optional<Fault> fault;
        const char* why;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt, "HTTP 404"},
        {"empty", "", std::nullopt, "it is empty"},
        {"an error page", "1.4.8", Fault::errorPage(500), "HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stopWorker();
        sleeper.reset();
        selfUpdates = 0;
        runs = 0;
        logged.set({});
        server.clearFaults();
        server.clearRequests();
        if (c.file)
            server.setLauncherVersion(*c.file);
        else
            server.removeFile("/update/launcher_version.dat");
        if (c.fault) server.addFault("/update/launcher_version.dat", *c.fault);
        LauncherState fresh;
        fresh.endpoints.downloadBaseUrl.set(server.baseUrl());
        fresh.handshakes.mainScreenShown = true;
        startWorker(fresh);
        ASSERT_TRUE(sleeper.standIn(6));
        EXPECT_EQ(selfUpdates, 0);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(fresh.handshakes.initialCheckDone);
        EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);  // not asked again every cycle
        EXPECT_EQ(requestsFor("/update/Launcher.exe.sig"), 0);
        EXPECT_THAT(logged.get(), testing::HasSubstr("offers no launcher release"));
        EXPECT_THAT(logged.get(), testing::HasSubstr(c.why));
        stopWorker();
    }
}

// CHECK FILES while the download server does not answer: the requests are
// spaced by a pause that doubles up to half a minute, never a storm.
TEST_F(WorkerFixture, AnUnansweredVersionCheckIsRepeatedOnlyAfterAGrowingPause) {
    newsArrives = true;
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    ASSERT_EQ(runs, 1);
    server.addFault("/update/launcher_version.dat", Fault::reset(0));
    state.handshakes.fullCheckRequested = true;  // pressed during the long wait
    // 20 waits: the long wait's first slice, then pauses of 0.5, 1, 2, 4, 8 and 16 s in slices of at most 1 s.
    ASSERT_TRUE(sleeper.standIn(21));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1 + 6);
    auto waits = sleeper.waits();
    milliseconds paused{0};
    for (std::size_t i = 1; i < waits.size(); ++i) {
        EXPECT_LE(waits[i], kLongWaitSlice);
        paused += waits[i];
    }
    EXPECT_EQ(paused, milliseconds(500 + 1000 + 2000 + 4000 + 8000 + 4000));  // the last pause has just begun

    server.clearFaults();  // answered again: the check goes on with the run
    sleeper.open();
    ASSERT_TRUE(eventually([&] { return runs == 2; }));
}

TEST_F(WorkerFixture, CheckFilesPressedTwiceDuringARunGivesExactlyOneMoreRun) {
    auto pressCheckFiles = [this] {
        state.handshakes.fullCheckRequested = true;
        state.progress.checkMode = CheckMode::FullCheck;
        state.stops.cancelTransfers = true;
    };
    duringRun = [&, this] {
        if (runs == 1) {
            pressCheckFiles();
            pressCheckFiles();
        }
    };
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(state.handshakes.initialCheckDone);
    ASSERT_TRUE(sleeper.standIn(4));
    EXPECT_EQ(runs, 2);

    pressCheckFiles();  // later, from the idle state: the launcher version is read again, then one run
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
}
