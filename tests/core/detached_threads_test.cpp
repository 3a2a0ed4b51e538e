/*
 * Checks how DetachedThreads keeps track of the named threads it starts. The first test parks two
 * threads on a shared future to see them listed and then gone, the second looks at the stop flags
 * in LauncherState, and the third swaps the thread starter for one that throws, to see a refusal
 * logged rather than counted.
 */
#include "core/detached_threads.h"
#include "core/worker_thread.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

TEST(DetachedThreads, KnowsWhichStillRunAndWhenAllHaveEnded) {
    DetachedThreads threads;
    std::promise<void> releaseWorker;
    std::shared_future<void> release = releaseWorker.get_future().share();
    // Each thread holds its own copy of the shared future, so a single set_value lets both end.
    ASSERT_TRUE(threads.start("server worker", [release] { release.wait(); }));
    ASSERT_TRUE(threads.start("sign-in", [release] { release.wait(); }));

    EXPECT_EQ(threads.running(), (std::vector<std::string>{"server worker", "sign-in"}));
    EXPECT_FALSE(threads.waitUntilStopped(std::chrono::milliseconds(1)));
    releaseWorker.set_value();
    EXPECT_TRUE(threads.waitUntilStopped(std::chrono::seconds(30)));
    EXPECT_TRUE(threads.running().empty());
}

TEST(DetachedThreads, AStopRaisesEveryFlagTheThreadsPoll) {
    DetachedThreads threads;
    LauncherState state;
    threads.requestStop(state);
    EXPECT_TRUE(state.stops.stopWorkers);
    EXPECT_TRUE(state.stops.cancelTransfers);
    EXPECT_TRUE(state.stops.stopLanguageSync);
}

TEST(DetachedThreads, ARefusedThreadIsLoggedAndNotCountedAsRunning) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "log.txt");
    ThreadStarter previous = setThreadStarter([](ThreadProcedure, int) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    DetachedThreads threads;
    bool started = threads.start(
        "news feed", [] {}, log);
    // Put back before the checks, so that later tests get the previous starter again.
    setThreadStarter(previous);

    EXPECT_FALSE(started);
    EXPECT_TRUE(threads.running().empty());
    log.flush();
    EXPECT_NE(readFile(dir / "log.txt").find("] Error creating thread\n"), std::string::npos);
}
