/*
 * Tests the worker loop that asks the server about maintenance and versions and decides between a
 * file check, a self-update and idling. The fixture runs the worker on its own thread with hooks
 * that count calls instead of doing the work, while the test thread sets flags in the shared state
 * and polls for the effect. Hooks and starting flags have to be set before the worker starts. Two
 * tests run the worker directly on the test thread with a fresh state.
 */
#include "core/shared_value.h"
#include "net/server_worker.h"
#include "tests/support/eventually.h"
#include "tests/support/state_printing.h"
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
    // Atomic, because the worker thread counts while the test thread reads.
    std::atomic<int> maintenanceShown{0}, selfUpdates{0}, runs{0}, newsFeeds{0}, statusFeeds{0};
    SharedValue<std::string> announcedToSelfUpdate;
    std::function<void()> duringRun = [] {};
    std::thread thread;

    void SetUp() override {
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("2.0.1");
        server.setLauncherVersion("1.4.7");
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
    }
    void TearDown() override {
        // The flag must be raised before the join, or the worker would keep cycling and the join
        // would never return. The joinable test covers cases that never started the thread or have
        // already joined it.
        state.stops.stopWorkers = true;
        if (thread.joinable()) thread.join();
    }

    void startWorker() {
        ServerWorkerHooks hooks;
        hooks.maintenance = [this] {
            ++maintenanceShown;
            state.stops.stopWorkers = true;  // the real notice ends the process
        };
        hooks.selfUpdate = [this](const std::string& announced) {
            // The text is stored before the counter rises, so a test that has seen the count can
            // rely on the text being there.
            announcedToSelfUpdate.set(announced);
            ++selfUpdates;
        };
        hooks.runUpdate = [this] {
            ++runs;
            state.handshakes.fullCheckRequested = false;  // what a run does at its start
            duringRun();
        };
        hooks.startNewsFeed = [this](std::shared_ptr<std::atomic<bool>>) { ++newsFeeds; };
        hooks.startStatusFeed = [this] { ++statusFeeds; };
        hooks.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        // The hooks are copied into the thread because the local object ends with this function.
        // The state is used through the fixture, which therefore has to live until the join.
        thread = std::thread([this, hooks] { ServerWorker(state, hooks).run(); });
    }

    int requestsFor(const std::string& path) const {
        int n = 0;
        // Adds one for each logged request with exactly this path, since a true comparison counts
        // as 1.
        for (const auto& request : server.requests()) n += request.path == path;
        return n;
    }
};

}  // namespace

TEST_F(WorkerFixture, MaintenanceEndsTheLauncherButOnlyForExactlyTrue) {
    // The line end makes the answer differ from "true", so it does not count as maintenance and
    // the worker goes on to the version check.
    server.setFile("/update/is_update.dat", "true\n");
    startWorker();
    ASSERT_TRUE(eventually([&] { return state.progress.statusKey == StatusKey::CheckFinish; }));
    EXPECT_EQ(maintenanceShown, 0);
    EXPECT_EQ(state.progress.checkMode, CheckMode::FullCheck);
    state.stops.stopWorkers = true;
    thread.join();

    // The first state still has its stop flag raised, so the second worker needs one of its own.
    LauncherState freshState;
    freshState.endpoints.downloadBaseUrl.set(server.baseUrl());
    server.setMaintenance(true);
    int shown = 0;
    ServerWorkerHooks hooks;
    hooks.maintenance = [&] { ++shown; };
    // Runs on the test thread and has to come back by itself: this hook does not raise the stop
    // flag. No other hook is set, so the worker must return before it would need one.
    EXPECT_EQ(ServerWorker(freshState, hooks).run(), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(freshState.progress.checkMode, CheckMode::None);
    EXPECT_EQ(requestsFor("/update/game_version.dat"), 1);  // only the first worker's
}

TEST_F(WorkerFixture, GameVersionSelectsTheCheckMode) {
    // The stored and published versions are compared byte by byte. "2.0.1" against "2.0.1" needs
    // only the quick check, while "2.0.1" against "2.0.1\n" differs and asks for the full one. The
    // published text is then stored as it came, even when it is empty.
    struct Case {
        std::string stored, published;
        CheckMode mode;
        std::string versionAfter;
    } cases[] = {
        {"2.0.1", "2.0.1", CheckMode::Check, "2.0.1"},
        {"", "2.0.1", CheckMode::FullCheck, "2.0.1"},  // first installation
        {"2.0.0", "2.0.1", CheckMode::FullCheck, "2.0.1"},
        {"2.0.1", "", CheckMode::FullCheck, ""},  // an empty answer differs too
        {"2.0.1", "2.0.1\n", CheckMode::FullCheck, "2.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " -> " + c.published);
        LauncherState freshState;
        freshState.endpoints.downloadBaseUrl.set(server.baseUrl());
        freshState.versions.gameVersion.set(c.stored);
        server.setFile("/update/game_version.dat", c.published);
        ServerWorkerHooks hooks;
        hooks.startNewsFeed = [](auto) {};
        hooks.startStatusFeed = [&] { freshState.stops.stopWorkers = true; };  // one cycle is enough
        hooks.sleep = [](auto) {};
        ServerWorker(freshState, hooks).run();
        EXPECT_EQ(freshState.progress.checkMode.load(), c.mode);
        EXPECT_EQ(freshState.versions.gameVersion.get(), c.versionAfter);
    }
}

TEST_F(WorkerFixture, BeforeSignInItOnlyCyclesAndEnablesPlay) {
    // Old values that the cycle has to clear, so the zeros below are proof of a reset.
    state.progress.meter.set(77);
    state.progress.total = 100;
    startWorker();
    ASSERT_TRUE(
        eventually([&] { return state.progress.statusKey == StatusKey::CheckFinish && state.progress.playEnabled; }));
    EXPECT_EQ(state.progress.meter.get(), 0U);
    EXPECT_EQ(state.progress.total, 0U);
    // Ten status feeds stand for many completed cycles. Only after them does it mean something
    // that no launcher version was requested and no run started.
    ASSERT_TRUE(eventually([&] { return statusFeeds >= 10; }));
    EXPECT_GE(newsFeeds, 10);  // no news yet: started on every cycle
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, ServerDownFromTheStartMeansOfflinePlay) {
    OperatorServer gone;
    gone.start();
    // The address is taken while the server is up and used once it is down, so the very first
    // request of the worker fails.
    state.endpoints.downloadBaseUrl.set(gone.baseUrl());
    gone.stop();
    state.handshakes.mainScreenShown = true;
    startWorker();
    // An unreachable server must not lock the player out: the status stays at ConnectServer, but
    // play is enabled.
    ASSERT_TRUE(eventually([&] { return state.progress.statusKey == StatusKey::ConnectServer; }));
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_EQ(state.progress.checkMode, CheckMode::None);
    EXPECT_EQ(runs, 0);  // never a run without a check mode
    EXPECT_EQ(selfUpdates, 0);
}

TEST_F(WorkerFixture, AfterSignInOneAutomaticRunThenIdle) {
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return state.handshakes.initialCheckDone.load(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(state.progress.playEnabled);  // the stand-in run does not enable it
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFiles);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
    // With a sleep of about a millisecond per cycle, this leaves room for many more cycles. Both
    // counts staying at 1 shows that the worker idles after its first run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 1);
}

TEST_F(WorkerFixture, ADifferentLauncherVersionStartsTheSelfUpdateInsteadOfARun) {
    server.setLauncherVersion("1.4.7\n");  // a line end makes it differ
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return selfUpdates == 1; }));
    // Gives the worker time for further cycles in which it could wrongly try the update again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(selfUpdates, 1);  // a failed update is not tried again by itself
    EXPECT_EQ(announcedToSelfUpdate.get(), "1.4.7\n");  // what its statement must name
    EXPECT_EQ(runs, 0);
}

TEST_F(WorkerFixture, AnEmptyLauncherVersionIsAskedForAgainEveryCycle) {
    server.setLauncherVersion("");
    state.handshakes.mainScreenShown = true;
    startWorker();
    // An empty answer is neither a match nor a new version, so it must lead to no run and no
    // self-update. Three requests show that the question is repeated until there is a usable
    // answer.
    ASSERT_TRUE(eventually([&] { return requestsFor("/update/launcher_version.dat") >= 3; }));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(selfUpdates, 0);
}

TEST_F(WorkerFixture, CheckFilesPressedTwiceDuringARunGivesExactlyOneMoreRun) {
    // Raises the three flags together: the request itself, the mode for the next run, and the
    // cancelling of transfers still under way.
    auto pressCheckFiles = [this] {
        state.handshakes.fullCheckRequested = true;
        state.progress.checkMode = CheckMode::FullCheck;
        state.stops.cancelTransfers = true;
    };
    duringRun = [&, this] {
        // The counter has already risen when this is called, so it is 1 during the first run.
        // Without this condition each run would ask for another and the test would not settle. The
        // request flag was cleared just before, so both presses outlast the start of the run and
        // merge into one.
        if (runs == 1) {
            pressCheckFiles();
            pressCheckFiles();
        }
    };
    state.handshakes.mainScreenShown = true;
    startWorker();
    ASSERT_TRUE(eventually([&] { return runs == 2 && state.handshakes.initialCheckDone; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 2);

    pressCheckFiles();  // later, from the idle state: the launcher version is read again, then one run
    ASSERT_TRUE(eventually([&] { return runs == 3; }));
    // One request came before the first run and one after the press from idle. The extra run in
    // between followed directly and did not ask again.
    EXPECT_EQ(requestsFor("/update/launcher_version.dat"), 2);
}
