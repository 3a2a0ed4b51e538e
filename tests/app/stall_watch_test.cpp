/*
 * Checks when a StallWatch reports a run as stuck, without waiting out real limits: each call to
 * stalled() is handed an invented time and a reading of the meter, the digested bytes and the
 * phase. One test feeds it readings from a table; the other takes them from a LauncherState that a
 * real digest updates on another thread. The watch remembers earlier calls, so looks must come in
 * order of time and each case needs a watch of its own.
 */
#include "app/stall_watch.h"
#include "platform/file_operations.h"
#include "tests/support/eventually.h"
#include "update/digest_workers.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

TEST(StallWatch, GivesUpInAnyPhaseAfterTheLimitWithoutMovement) {
    struct Look {
        // Counted from the start of the case, not from the look before.
        int atSeconds;
        std::uint64_t meter;
        std::uint64_t digested;
        StatusKey key;
        // Time spent on a question is not held against the run: after the asking look at 30 s, 40
        // s is still no stall, while 51 s is.
        bool asking;
        // A reported stall restarts the count. In the last case 11 s is a stall, 12 s is not, and
        // 22 s is one again, 11 s after the first.
        bool stalled;
    };
    // A reading that merely differs is not movement. Where bytes are thrown away the meter swings
    // between 100 and 300, and its last new high is at 6 s: 15 s is 9 s later and passes, 18 s is
    // 12 s later and is a stall.
    struct Case {
        const char* name;
        std::vector<Look> looks;
    } cases[] = {
        {"a list that never comes",
         {{5, 0, 0, StatusKey::CheckUpdate, false, false}, {11, 0, 0, StatusKey::CheckUpdate, false, true}}},
        {"a size request that never answers",
         {{2, 700, 0, StatusKey::CheckFiles, false, false},
          {9, 700, 0, StatusKey::CheckFiles, false, false},
          {13, 700, 0, StatusKey::CheckFiles, false, true}}},
        {"a stalled download",
         {{4, 10, 0, StatusKey::DownloadFiles, false, false}, {15, 10, 0, StatusKey::DownloadFiles, false, true}}},
        {"a stuck unpacking",
         {{1, 0, 0, StatusKey::UnpackingFiles, false, false}, {12, 0, 0, StatusKey::UnpackingFiles, false, true}}},
        // An endless answer, or parts refused for their length, again and again.
        {"bytes that arrive and are thrown away",
         {{3, 100, 0, StatusKey::DownloadFiles, false, false},
          {6, 300, 0, StatusKey::DownloadFiles, false, false},
          {9, 100, 0, StatusKey::DownloadFiles, false, false},
          {12, 300, 0, StatusKey::DownloadFiles, false, false},
          {15, 100, 0, StatusKey::DownloadFiles, false, false},
          {18, 300, 0, StatusKey::DownloadFiles, false, true}}},
        {"bytes keep coming",
         {{6, 1, 0, StatusKey::DownloadFiles, false, false},
          {12, 2, 0, StatusKey::DownloadFiles, false, false},
          {18, 3, 0, StatusKey::DownloadFiles, false, false}}},
        // The meter stands at the download's total while a large download is checked.
        {"a long digest off the meter",
         {{6, 9, 1, StatusKey::DownloadFiles, false, false},
          {12, 9, 2, StatusKey::DownloadFiles, false, false},
          {18, 9, 3, StatusKey::DownloadFiles, false, false},
          {29, 9, 3, StatusKey::DownloadFiles, false, true}}},
        {"each phase change counts",
         {{8, 0, 0, StatusKey::CheckFiles, false, false},
          {16, 0, 0, StatusKey::DownloadFiles, false, false},
          {24, 0, 0, StatusKey::UnpackingFiles, false, false}}},
        {"a question is waiting for its answer",
         {{9, 0, 0, StatusKey::CheckFiles, true, false},
          {30, 0, 0, StatusKey::CheckFiles, true, false},
          {40, 0, 0, StatusKey::CheckFiles, false, false},
          {51, 0, 0, StatusKey::CheckFiles, false, true}}},
        {"once given up, it starts again",
         {{11, 0, 0, StatusKey::CheckUpdate, false, true},
          {12, 0, 0, StatusKey::CheckUpdate, false, false},
          {22, 0, 0, StatusKey::CheckUpdate, false, true}}},
    };
    // A fixed base instead of the current time makes every gap exact and repeatable.
    const auto start = StallWatch::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first look must not count as movement away from this empty motion merely by being
        // first: in the first case 11 s would then be only 6 s of stillness.
        StallWatch watch(10s, start, {});
        for (const auto& look : c.looks)
            EXPECT_EQ(watch.stalled({look.meter, look.digested, look.key}, look.asking,
                                    start + std::chrono::seconds(look.atSeconds)),
                      look.stalled)
                << "at " << look.atSeconds << " s";
    }
}

// A digest that moves no meter, as the check of a finished download does,
// outlasts the limit: the watch sees each chunk it reads. The file is a
// pipe, so the test hands the digest one chunk at a time.
TEST(StallWatch, ADigestOffTheMeterThatOutlastsTheLimitIsNoStall) {
    // A chunk fills the digest's buffer once and is small enough for a pipe to take without
    // blocking the writer.
    constexpr std::size_t kChunk = 4096, kChunks = 3;
    LauncherState state;
    state.progress.statusKey = StatusKey::DownloadFiles;
    state.progress.meter.set(kChunk * kChunks);  // the download's total
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    Md5Digest md5;
    std::vector<char> buffer(kChunk);
    std::string digest;
    std::thread reader([&] { digest = digestOpenFile(readEnd.get(), kChunk * kChunks, false, state, md5, buffer); });

    const auto start = StallWatch::Clock::time_point{} + 1h;
    // The watch starts with the meter already at the total, so only the digested count can show
    // movement.
    StallWatch watch(1s, start, runMotion(state));
    for (std::size_t chunk = 1; chunk <= kChunks; ++chunk) {
        ASSERT_TRUE(writeAll(writeEnd.get(), std::string(kChunk, 'd')));
        // The digest runs on its own thread; a look taken before the count has risen would see no
        // movement.
        EXPECT_TRUE(eventually([&] { return state.progress.digested == chunk * kChunk; }));
        // Looks fall at 2, 4 and 6 s against a limit of 1 s, so each would be a stall but for the
        // chunk just read.
        EXPECT_FALSE(watch.stalled(runMotion(state), false, start + std::chrono::seconds(2 * chunk)))
            << "after chunk " << chunk;
    }
    // Closing the write end gives a reader still waiting an end of file, so join() cannot hang on
    // it.
    writeEnd.reset();
    reader.join();
    // An MD5 digest written as hexadecimal digits.
    EXPECT_EQ(digest.size(), 32U);
    EXPECT_EQ(state.progress.meter.get(), kChunk * kChunks);  // the percentage stays where it was
    // Once reading stops, standing still counts again.
    EXPECT_TRUE(watch.stalled(runMotion(state), false, start + 10s));
}
