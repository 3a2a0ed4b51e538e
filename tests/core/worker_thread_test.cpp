/*
 * Checks that a worker thread runs its procedure with the index it was given, and that a refused
 * start gives an empty result and a log line instead of an exception.
 */
#include "core/worker_thread.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

TEST(CreateWorkerThread, RunsTheProcedureWithItsIndex) {
    std::atomic<int> seen{-1};
    auto thread = createWorkerThread(7, [&](int index) { seen = index; });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(seen, 7);
}

TEST(CreateWorkerThread, LogsAndGoesOnWhenTheSystemRefuses) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "log.txt");
    auto refuse = [](ThreadProcedure, int) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // The starter is shared by the whole process, so the previous one is put back before the
    // checks, and later tests start real threads again.
    ThreadStarter previous = setThreadStarter(refuse);
    bool ran = false;
    auto thread = createWorkerThread(
        0, [&](int) { ran = true; }, log);
    setThreadStarter(previous);

    EXPECT_FALSE(thread.has_value());
    EXPECT_FALSE(ran);
    // The line must have reached the file before it is read back.
    log.flush();
    std::string text = readFile(dir / "log.txt");
    EXPECT_NE(text.find("] Error creating thread\n"), std::string::npos) << text;
}
