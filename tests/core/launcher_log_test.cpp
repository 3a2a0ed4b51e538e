/*
 * Checks the log by writing to a temporary folder, reading the file back and, where the echo
 * matters, capturing stdout. Together the tests fix the line format, the emptying of the file on
 * each open, the behaviour without an open file and the integrity of lines written by several
 * threads at once. Most tests switch the echo off to keep the test output short.
 */
#include "core/launcher_log.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// getline does not return an extra empty line after the last newline: "a\n" gives one line,
// "a\n\n" gives two.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Date, time, brackets and both blanks make 22 characters, the length that the thread test below
// cuts off.
const std::regex kPrefix(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");

}  // namespace

TEST(LauncherLog, WritesOneStampedLinePerMessageToFileAndStdout) {
    TempFolder dir;
    LauncherLog log;
    log.open(dir / "LauncherLog.txt");
    testing::internal::CaptureStdout();
    log.write("Downloading data\\a.zip");
    log.write("");
    std::string echoed = testing::internal::GetCapturedStdout();

    std::string text = readFile(dir / "LauncherLog.txt");  // flushed without close
    // File and stdout must match byte for byte, time stamp included.
    EXPECT_EQ(text, echoed);
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] Downloading data\\a\.zip)")));
    // An empty message still takes a line of its own, made of the prefix alone.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )")));
    EXPECT_EQ(text.back(), '\n');
}

TEST(LauncherLog, EachOpenStartsTheFileAfresh) {
    TempFolder dir;
    {
        // The inner block destroys the first log before the second opens the same file, like two
        // runs of the program.
        LauncherLog first;
        first.setEchoToStdout(false);
        first.open(dir / "LauncherLog.txt");
        first.write("first run");
    }
    LauncherLog second;
    second.setEchoToStdout(false);
    second.open(dir / "LauncherLog.txt");
    second.write("second run");
    auto lines = linesOf(readFile(dir / "LauncherLog.txt"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("second run"), std::string::npos);
}

TEST(LauncherLog, FailedOpenStillEchoesAndCloseStopsTheFile) {
    TempFolder dir;
    LauncherLog broken;
    // The parent folders do not exist, so opening fails; that must show in isOpen and not stop the
    // echo.
    broken.open(dir / "no/such/folder/LauncherLog.txt");
    EXPECT_FALSE(broken.isOpen());
    testing::internal::CaptureStdout();
    broken.write("still shown");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("still shown"), std::string::npos);

    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "LauncherLog.txt");
    log.write("before");
    log.close();
    // Writing after close must neither reopen the file nor add to it.
    log.write("after");
    auto lines = linesOf(readFile(dir / "LauncherLog.txt"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("before"), std::string::npos);
}

TEST(LauncherLog, LinesFromManyThreadsNeverInterleave) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "LauncherLog.txt");
    constexpr int kThreads = 10, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(100, 'x'));
        });
    for (auto& thread : threads) thread.join();

    auto lines = linesOf(readFile(dir / "LauncherLog.txt"));
    // 10 threads times 200 lines make 2000; a lost or split line changes the count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> seen;
    const std::regex whole(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] thread \d line \d+x{100})");
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        // Without the 22 characters of the stamp, each line is unique by thread and line number.
        // Equal sizes then prove that none was written twice, even with different times.
        seen.insert(line.substr(22));
    }
    EXPECT_EQ(seen.size(), lines.size());
}

TEST(LauncherLog, TimestampPrefixHasTheFixedShape) {
    std::string prefix = logTimestampPrefix();
    EXPECT_TRUE(std::regex_match(prefix, kPrefix)) << prefix;
}
