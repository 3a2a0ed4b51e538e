#include "net/server_worker.h"
#include "tests/support/eventually.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <thread>

using operator_server::OperatorServer;

namespace {

// A worker against the operator server, with stand-ins for what it sets in
// motion and waits that take a millisecond instead of up to a second.
struct WorkerFixture : testing::Test {
    OperatorServer server;
    LauncherState state;
    std::atomic<int> maintenanceShown{0}, selfUpdates{0}, runs{0}, newsFeeds{0}, statusFeeds{0};
    std::function<void()> duringRun = [] {};
    std::thread thread;

    void SetUp() override {
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("2.0.1");
        server.setLauncherVersion("1.4.7");
        state.downloadBaseUrl.set(server.baseUrl());
    }
    void TearDown() override {
        state.stopWorkers = true;
        if (thread.joinable()) thread.join();
    }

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
        hooks.startNewsFeed = [this](std::shared_ptr<std::atomic<bool>>) { ++newsFeeds; };
        hooks.startStatusFeed = [this] { ++statusFeeds; };
        hooks.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        thread = std::thread([this, hooks] { ServerWorker(state, hooks).run(); });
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
    ASSERT_TRUE(eventually([&] { return state.statusKey.is("CHECK_FINISH"); }));
    EXPECT_EQ(maintenanceShown, 0);
    EXPECT_TRUE(state.checkMode.is("FULL_CHECK"));
    state.stopWorkers = true;
    thread.join();

    LauncherState fresh;
    fresh.downloadBaseUrl.set(server.baseUrl());
    server.setMaintenance(true);
    int shown = 0;
    ServerWorkerHooks hooks;
    hooks.maintenance = [&] { ++shown; };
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
        ServerWorker(fresh, hooks).run();
        EXPECT_TRUE(fresh.checkMode.is(c.mode));
        EXPECT_EQ(fresh.gameVersion.get(), c.versionAfter);
    }
}

TEST_F(WorkerFixture, BeforeSignInItOnlyCyclesAndEnablesPlay) {
    state.meter.set(77);
    state.progressTotal = 100;
    startWorker();
    ASSERT_TRUE(eventually([&] { return state.statusKey.is("CHECK_FINISH") && state.playEnabled; }));
    EXPECT_EQ(state.meter.get(), 0U);
    EXPECT_EQ(state.progressTotal, 0U);
    ASSERT_TRUE(eventually([&] { return statusFeeds >= 10; }));
    EXPECT_GE(newsFeeds, 10);  // no news yet: started on every cycle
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
    ASSERT_TRUE(eventually([&] { return state.statusKey.is("CONNECT_SERVER"); }));
    EXPECT_TRUE(state.playEnabled);
    EXPECT_TRUE(state.checkMode.empty());
    EXPECT_EQ(runs, 0);  // never a run without a check mode
    EXPECT_EQ(selfUpdates, 0);
}

TEST_F(WorkerFixture, AfterSignInOneAutomaticRunThenIdle) {
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return state.initialCheckDone.load(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(state.playEnabled);  // the stand-in run does not enable it
    EXPECT_TRUE(state.statusKey.is("CHECK_FILES"));
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
}

TEST_F(WorkerFixture, ADifferentLauncherVersionStartsTheSelfUpdateInsteadOfARun) {
    server.setLauncherVersion("1.4.7\n");  // a line end makes it differ
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return selfUpdates == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(selfUpdates, 1);  // a failed update is not tried again by itself
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, AnEmptyLauncherVersionIsAskedForAgainEveryCycle) {
    server.setLauncherVersion("");
    state.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return requestsFor("/update/launcher_version.dat") >= 3; }));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(selfUpdates, 0);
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
    ASSERT_TRUE(eventually([&] { return runs == 2 && state.initialCheckDone; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 2);

    pressCheckFiles();  // later, from the idle state: the launcher version is read again, then one run
    ASSERT_TRUE(eventually([&] { return runs == 3; }));
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
}
