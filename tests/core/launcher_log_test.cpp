/*
 * Checks the log from the outside, through the file it writes and what it echoes to standard
 * output. A line need not have reached either when write returns, so the tests flush, poll with
 * eventually, or let the log or the process end before they read. Helpers split the text into
 * lines, write numbered lines from several threads and check that each thread's numbers come back
 * in order. One test forks, since the end of a process can only be looked at from outside it.
 */
#include "core/launcher_log.h"
#include "platform/process_end.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The newline that ends the text adds no empty line at the end, so the size counts messages; a
// blank line between others still counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::regex kPrefix(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");
// Bracket, ten characters of date, blank, eight of time, bracket, blank: 1 + 10 + 1 + 8 + 1 + 1 =
// 22.
constexpr std::size_t kPrefixSize = 22;

// Writes kLines lines "thread T line I" from each of kThreads threads.
void writeFromThreads(LauncherLog& log, int threads, int lines) {
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&log, t, lines] {
            for (int i = 0; i < lines; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100, 'x'));
        });
    // The threads hold a reference to log, so they must end before this returns; a std::thread
    // destroyed while joinable would also end the process.
    for (auto& writer : writers) writer.join();
}

// Every line is whole and stamped, and each thread's lines are all there, in
// the order it wrote them.
void expectEveryLineInOrder(const std::vector<std::string>& lines, int threads, int perThread) {
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    const std::regex whole(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] thread (\d+) line (\d+) x{100})");
    // next[t] is the line number due from thread t. Together with the total checked above, a lost,
    // doubled or swapped line must fail somewhere.
    std::vector<int> next(static_cast<std::size_t>(threads), 0);
    for (const auto& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const auto thread = static_cast<std::size_t>(std::stoi(match[1]));
        ASSERT_LT(thread, next.size()) << line;
        ASSERT_EQ(std::stoi(match[2]), next[thread]) << line;
        ++next[thread];
    }
}

}  // namespace

TEST(LauncherLog, WritesOneStampedLinePerMessageToFileAndStdout) {
    TempFolder dir;
    LauncherLog log;
    log.open(dir / "LauncherLog.txt");
    testing::internal::CaptureStdout();
    log.write("Downloading data\\a.zip");
    // An empty message still makes a line, of the prefix alone.
    log.write("");
    // Brings the echo out as well, which must happen before the capture ends.
    log.flush();
    std::string echoed = testing::internal::GetCapturedStdout();

    std::string text = readFile(dir / "LauncherLog.txt");  // flushed without close
    EXPECT_EQ(text, echoed);
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] Downloading data\\a\.zip)")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )")));
    EXPECT_EQ(text.back(), '\n');
}

// Nobody flushes: the log's own writer brings each line to the file, also
// one that comes after a quiet spell.
TEST(LauncherLog, ALineReachesTheFileWithoutAFlush) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "LauncherLog.txt");
    log.write("first");
    ASSERT_TRUE(eventually([&] { return linesOf(readFile(dir / "LauncherLog.txt")).size() == 1; }));
    // Written only once the first line is in the file, so the writer can't carry both in one go.
    log.write("second");
    ASSERT_TRUE(eventually([&] { return linesOf(readFile(dir / "LauncherLog.txt")).size() == 2; }));
    EXPECT_NE(readFile(dir / "LauncherLog.txt").find("] second\n"), std::string::npos);
}

TEST(LauncherLog, EachOpenStartsTheFileAfresh) {
    TempFolder dir;
    {
        // No flush here: the destructor at the end of this scope has to bring the line to the
        // file.
        LauncherLog first;
        first.setEchoToStdout(false);
        first.open(dir / "LauncherLog.txt");
        first.write("first run");
    }
    // Gone with the log that wrote it.
    EXPECT_NE(readFile(dir / "LauncherLog.txt").find("first run"), std::string::npos);
    LauncherLog second;
    second.setEchoToStdout(false);
    second.open(dir / "LauncherLog.txt");
    second.write("second run");
    second.flush();
    auto lines = linesOf(readFile(dir / "LauncherLog.txt"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("second run"), std::string::npos);
}

TEST(LauncherLog, FailedOpenStillEchoesAndCloseStopsTheFile) {
    TempFolder dir;
    LauncherLog broken;
    // The parent folder does not exist, so the open fails; the echo, on from the start, must not
    // depend on it.
    broken.open(dir / "no/such/folder/LauncherLog.txt");
    EXPECT_FALSE(broken.isOpen());
    testing::internal::CaptureStdout();
    broken.write("still shown");
    broken.flush();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("still shown"), std::string::npos);

    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "LauncherLog.txt");
    log.write("before");
    log.close();
    // Must not reach the file, nor open it again.
    log.write("after");
    log.flush();
    auto lines = linesOf(readFile(dir / "LauncherLog.txt"));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("before"), std::string::npos);
}

// A headless run switches the echo off and prints its own progress: what was
// echoed before comes first.
TEST(LauncherLog, SwitchingTheEchoOffShowsWhatWasEchoedFirst) {
    LauncherLog log;
    testing::internal::CaptureStdout();
    log.write("echoed");
    log.setEchoToStdout(false);
    // Printed straight to stdout, so it comes second only if switching the echo off has already
    // passed "echoed" on.
    std::fputs("progress\n", stdout);
    log.write("not echoed");
    log.flush();
    std::fflush(stdout);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(shown, std::regex(R"(\[[^\]]+\] echoed\nprogress\n)"))) << shown;
}

// More than kMostWaiting bytes in all, so writers also write for each other.
TEST(LauncherLog, LinesFromManyThreadsKeepTheirOrderAndNeverInterleave) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    log.open(dir / "LauncherLog.txt");
    constexpr int kThreads = 10, kLines = 500;
    // 10 * 500 * 100 = 500000 bytes of padding alone, so the total is above the limit even without
    // the prefixes.
    static_assert(kThreads * kLines * 100 > LauncherLog::kMostWaiting);
    writeFromThreads(log, kThreads, kLines);
    log.flush();
    expectEveryLineInOrder(linesOf(readFile(dir / "LauncherLog.txt")), kThreads, kLines);
}

// A child process writes from several threads and ends the ways the program
// can end without unwinding; every line is in the file and was echoed.
TEST(LauncherLog, LinesWrittenBeforeAnExitReachTheFileAndStandardOutput) {
    constexpr int kThreads = 4, kLines = 300;
    struct Case {
        const char* name;
        int code;
        void (*end)(int code);
    } cases[] = {
        {"std::exit", 3, [](int code) { std::exit(code); }},
        {"std::quick_exit", 4, [](int code) { std::quick_exit(code); }},
        {"endProcess", 5, [](int code) { endProcess(code); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string logPath = dir / "LauncherLog.txt", outPath = dir / "stdout.txt";
        // Output still buffered here would be copied by fork and written a second time when the
        // child exits, into its stdout.txt.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 100 is none of the codes in the table, so a failed set-up shows as a wrong exit
            // status.
            if (out < 0 || ::dup2(out, 1) != 1) ::_exit(100);
            // On the child's stack: an exit never destroys it.
            LauncherLog log;
            log.open(logPath);
            writeFromThreads(log, kThreads, kLines);
            // Must not return, or the child would go on into the parent's checks.
            c.end(c.code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), c.code);
        const std::string text = readFile(logPath);
        expectEveryLineInOrder(linesOf(text), kThreads, kLines);
        // Byte for byte, so the echo had the same order and stamps as the file.
        EXPECT_EQ(readFile(outPath), text);
    }
}

TEST(LauncherLog, TimestampPrefixHasTheFixedShape) {
    std::string prefix = logTimestampPrefix();
    EXPECT_TRUE(std::regex_match(prefix, kPrefix)) << prefix;
    EXPECT_EQ(prefix.size(), kPrefixSize);
}
