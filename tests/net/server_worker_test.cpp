#include "net/server_worker.h"
#include "tests/support/stepped_sleeper.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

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
    std::function<void()> duringRun = [] {};
    bool newsArrives = false;  // whether the news feed stand-in reports the news as loaded
    std::thread thread;

    void SetUp() override {
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("2.0.1");
        server.setLauncherVersion("1.4.7");
        state.downloadBaseUrl.set(server.baseUrl());
    }
    void TearDown() override { stopWorker(); }

    void startWorker() {
        ServerWorkerHooks hooks;
        hooks.maintenance = [this] {
            ++maintenanceShown;
            state.stopWorkers = true;  // the real notice ends the process
        };
        hooks.selfUpdate = [this] { ++selfUpdates; };
        hooks.runUpdate = [this] {
            ++runs;
            state.fullCheckRequested = false;  // what a run does at its start
            duringRun();
        };
        hooks.startNewsFeed = [this](std::shared_ptr<std::atomic<bool>> loaded) {
            ++newsFeeds;
            if (newsArrives) *loaded = true;
        };
        hooks.startStatusFeed = [this] { ++statusFeeds; };
        hooks.sleep = std::ref(sleeper);
        hooks.versionFileLimit = kPatientLimit;
        thread = std::thread([this, hooks] { ServerWorker(state, hooks).run(); });
    }

    void stopWorker() {
        state.stopWorkers = true;
        sleeper.open();
        if (thread.joinable()) thread.join();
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
    EXPECT_TRUE(state.statusKey.is("CHECK_FINISH"));
    EXPECT_EQ(maintenanceShown, 0);
    EXPECT_TRUE(state.checkMode.is("FULL_CHECK"));
    stopWorker();

    LauncherState fresh;
    fresh.downloadBaseUrl.set(server.baseUrl());
    server.setMaintenance(true);
    int shown = 0;
    ServerWorkerHooks hooks;
    hooks.maintenance = [&] { ++shown; };
    hooks.versionFileLimit = kPatientLimit;
    EXPECT_EQ(ServerWorker(fresh, hooks).run(), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(fresh.checkMode.empty());
    EXPECT_EQ(requestsFor("/update/game_version.dat"), 1);  // only the first worker's
}

TEST_F(WorkerFixture, GameVersionSelectsTheCheckMode) {
    struct Case {
        std::string stored, published, mode, versionAfter;
    } cases[] = {
        {"2.0.1", "2.0.1", "CHECK", "2.0.1"},
        {"", "2.0.1", "FULL_CHECK", "2.0.1"},       // first installation
        {"2.0.0", "2.0.1", "FULL_CHECK", "2.0.1"},
        {"2.0.1", "", "FULL_CHECK", ""},            // an empty answer differs too
        {"2.0.1", "2.0.1\n", "FULL_CHECK", "2.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " -> " + c.published);
        LauncherState fresh;
        fresh.downloadBaseUrl.set(server.baseUrl());
        fresh.gameVersion.set(c.stored);
        server.setFile("/update/game_version.dat", c.published);
        ServerWorkerHooks hooks;
        hooks.startNewsFeed = [](auto) {};
        hooks.startStatusFeed = [&] { fresh.stopWorkers = true; };  // one cycle is enough
        hooks.sleep = [](auto) {};
        hooks.versionFileLimit = kPatientLimit;
        ServerWorker(fresh, hooks).run();
        EXPECT_TRUE(fresh.checkMode.is(c.mode));
        EXPECT_EQ(fresh.gameVersion.get(), c.versionAfter);
    }
}

TEST_F(WorkerFixture, BeforeSignInItOnlyCyclesAndEnablesPlayEveryFifthHalfSecond) {
    state.meter.set(77);
    state.progressTotal = 100;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_EQ(state.meter.get(), 0U);
    EXPECT_EQ(state.progressTotal, 0U);
    EXPECT_TRUE(state.statusKey.is("CHECK_UPDATE"));  // four idle waits are not enough
    EXPECT_FALSE(state.playEnabled);

    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_TRUE(state.statusKey.is("CHECK_FINISH"));
    EXPECT_TRUE(state.playEnabled);

    // The count starts again: another key stays for four more waits.
    state.statusKey.set("DOWNLOAD_UPDATE");
    ASSERT_TRUE(sleeper.standIn(10));
    EXPECT_TRUE(state.statusKey.is("DOWNLOAD_UPDATE"));
    ASSERT_TRUE(sleeper.standIn(11));
    EXPECT_TRUE(state.statusKey.is("CHECK_FINISH"));

    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(11, kShortWait));
    EXPECT_EQ(statusFeeds, 11);  // one of each per cycle
    EXPECT_EQ(newsFeeds, 11);    // no news yet: started on every cycle
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, ServerDownFromTheStartMeansOfflinePlay) {
    OperatorServer gone;
    gone.start();
    state.downloadBaseUrl.set(gone.baseUrl());
    gone.stop();
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_TRUE(state.statusKey.is("CHECK_UPDATE"));
    EXPECT_FALSE(state.playEnabled);
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_TRUE(state.statusKey.is("CONNECT_SERVER"));
    EXPECT_TRUE(state.playEnabled);
    EXPECT_TRUE(state.checkMode.empty());
    EXPECT_EQ(runs, 0);  // never a run without a check mode
    EXPECT_EQ(selfUpdates, 0);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(6, kShortWait));
}

TEST_F(WorkerFixture, AfterSignInOneAutomaticRunThenIdle) {
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(state.initialCheckDone);
    EXPECT_FALSE(state.playEnabled);  // the stand-in run does not enable it
    EXPECT_TRUE(state.statusKey.is("CHECK_FILES"));
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);

    // Without news the waits stay short, and the fifth sets the idle key.
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_TRUE(state.statusKey.is("CHECK_FINISH"));
    EXPECT_TRUE(state.playEnabled);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(6, kShortWait));
}

TEST_F(WorkerFixture, WithTheNewsInItWaitsTenSecondsACycleUntilCheckFilesIsPressed) {
    newsArrives = true;
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(10));
    EXPECT_EQ(statusFeeds, 1);  // still in the first cycle's wait
    ASSERT_TRUE(sleeper.standIn(11));
    EXPECT_EQ(statusFeeds, 2);
    EXPECT_EQ(newsFeeds, 1);  // not started again once the news is in
    EXPECT_TRUE(state.statusKey.is("CHECK_FILES"));  // a long wait sets no idle key
    EXPECT_FALSE(state.playEnabled);

    // CHECK FILES in the third second of a wait: the next cycle starts at once.
    ASSERT_TRUE(sleeper.standIn(13));
    state.fullCheckRequested = true;
    ASSERT_TRUE(sleeper.standIn(14));
    EXPECT_EQ(statusFeeds, 3);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(14, kLongWaitSlice));
}

TEST_F(WorkerFixture, ADifferentLauncherVersionStartsTheSelfUpdateInsteadOfARun) {
    server.setLauncherVersion("1.4.7\n");  // a line end makes it differ
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(selfUpdates, 1);
    ASSERT_TRUE(sleeper.standIn(6));
    EXPECT_EQ(selfUpdates, 1);  // a failed update is not tried again by itself
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, AnEmptyLauncherVersionIsAskedForAgainEveryCycle) {
    server.setLauncherVersion("");
    state.mainScreenShown = true;
    startWorker();
    for (int cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_TRUE(sleeper.standIn(cycle));
        EXPECT_EQ(requestsFor("/update/launcher_version.dat"), cycle);
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(selfUpdates, 0);
    EXPECT_EQ(sleeper.waits(), std::vector<milliseconds>(3, kShortWait));
}

TEST_F(WorkerFixture, CheckFilesPressedTwiceDuringARunGivesExactlyOneMoreRun) {
    auto pressCheckFiles = [this] {
        state.fullCheckRequested = true;
        state.checkMode.set("FULL_CHECK");
        state.cancelTransfers = true;
    };
    duringRun = [&, this] {
        if (runs == 1) {
            pressCheckFiles();
            pressCheckFiles();
        }
    };
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(sleeper.standIn(1));
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(state.initialCheckDone);
    ASSERT_TRUE(sleeper.standIn(4));
    EXPECT_EQ(runs, 2);

    pressCheckFiles();  // later, from the idle state: the launcher version is read again, then one run
    ASSERT_TRUE(sleeper.standIn(5));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
}
