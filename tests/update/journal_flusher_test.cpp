// When the flusher beside the transfers makes finished parts durable, on a
// clock of the test's own: time passes only while the flusher sleeps (at once
// to its deadline) and while a sync runs (as the sync says).
#include "update/journal_flusher.h"
#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = JournalFlusher::Clock;

struct JournalFlusherFixture : testing::Test {
    static constexpr auto kInterval = 200ms;
    TempFolder dir;
    LauncherLog log;
    PartsJournal journal{log};
    std::atomic<std::int64_t> nowMs{1'000'000};

    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
    }
    Clock::time_point now() const { return Clock::time_point(std::chrono::milliseconds(nowMs.load())); }
    void advance(std::chrono::milliseconds by) { nowMs += by.count(); }
    FlushTiming timing() {
        return {[this] { return now(); },
                [this](std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Clock::time_point until) {
                    if (until == Clock::time_point::max()) {
                        wake.wait(lock);
                        return;
                    }
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch());
                    if (ms.count() > nowMs) nowMs = ms.count();
                }};
    }
    std::string journalPath() const { return dir / "DownloadedParts.journal"; }
    std::size_t journalLines() const {
        std::istringstream in(readFile(journalPath()));
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    // A finished part of its own file, noted as a download thread does.
    void note(const std::string& name) {
        writeFile(dir / name, std::string(10, 'x'));
        journal.partWritten(name, ByteRange{0, 9}, 10, openNoFollow(dir / name, O_RDONLY));
    }
};

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

}  // namespace

// Many small files finish on several download threads, faster than any
// interval passes (the clock stands still): each time the journal holds all
// the files it may, the flusher flushes at once, grouped, and the download
// threads wait for it and never sync themselves. The descriptors held stay
// bounded: those being synced and those waiting for the next flush.
TEST_F(JournalFlusherFixture, AFullJournalIsSyncedByTheFlusherNotByTheDownloadThreads) {
    constexpr std::size_t kThreads = 4, kFilesEach = 100, kHeld = PartsJournal::kHeldDescriptors;
    const std::size_t before = openDescriptors();
    std::mutex syncing;
    std::set<std::thread::id> syncedOn;
    std::size_t syncs = 0, mostOpen = 0;
    auto sync = [&](int) {
        const std::size_t open = openDescriptors() - before;
        std::lock_guard lock(syncing);
        syncedOn.insert(std::this_thread::get_id());
        ++syncs;
        mostOpen = std::max(mostOpen, open);
        return true;
    };
    journal.setDataSync({sync, sync});
    journal.startGeneration(journalPath());
    const FlushTiming standingStill{
        [this] { return now(); },
        [](std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Clock::time_point) { wake.wait(lock); }};
    std::set<std::thread::id> downloading{std::this_thread::get_id()};
    {
        JournalFlusher flusher(journal, kInterval, standingStill);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = 0; i < kFilesEach; ++i) {
                    note("t" + std::to_string(t) + "f" + std::to_string(i));
                    const std::size_t open = openDescriptors() - before;
                    std::lock_guard lock(syncing);
                    mostOpen = std::max(mostOpen, open);
                }
            });
        for (auto& thread : threads) {
            downloading.insert(thread.get_id());
            thread.join();
        }
    }
    {
        std::lock_guard lock(syncing);
        // Every file beyond the last kHeld was taken by a flush, one sync each at most kHeld files.
        EXPECT_GE(syncs, (kThreads * kFilesEach - kHeld) / kHeld);
        for (const auto& id : syncedOn) EXPECT_FALSE(downloading.contains(id));
        // Held twice over at most, besides the journal itself and, for each
        // thread, the file in hand, the one being written and the listing
        // that counts.
        EXPECT_LE(mostOpen, 2 * kHeld + 1 + 3 * kThreads);
    }
    // The lines still waiting are the caller's.
    EXPECT_TRUE(journal.flush());
    EXPECT_EQ(journalLines(), kThreads * kFilesEach);
    EXPECT_EQ(openDescriptors() - before, 1U);
}

// Parts finish while the disk is slow to sync: each line reaches a flush
// within the interval of its note, or as soon as the flush under way at its
// note ends, without another note to wake the flusher; and flushes start an
// interval apart at most once, however many parts finish in between.
TEST_F(JournalFlusherFixture, EachPartReachesAFlushWithinTheIntervalAndFlushesAreGrouped) {
    std::map<std::uint64_t, std::string> names;  // by inode
    std::map<std::string, Clock::time_point> notedAt, syncedAt;
    std::map<std::size_t, Clock::time_point> flushStarts;  // by the journal's lines before it
    // What happens while a file's data is synced (the flusher's thread).
    auto noteNow = [&](const std::string& name) {
        notedAt[name] = now();
        note(name);
    };
    const std::map<std::string, std::function<void()>> duringSync = {
        {"a",
         [&] {
             noteNow("b");
             advance(500ms);  // longer than the interval
         }},
        {"b",
         [&] {
             noteNow("c");
             advance(50ms);
             noteNow("d");
             advance(50ms);
         }},
    };
    auto sync = [&](int fd) {
        const std::string name = names.at(statusOf(fd)->inode);
        syncedAt[name] = now();
        flushStarts.try_emplace(journalLines(), now());
        if (auto step = duringSync.find(name); step != duringSync.end()) step->second();
        return true;
    };
    journal.setDataSync({sync, sync});
    journal.startGeneration(journalPath());
    for (const char* name : {"a", "b", "c", "d"}) {
        writeFile(dir / name, "");
        names[statusOf(openNoFollow(dir / name, O_RDONLY).get())->inode] = name;
    }
    {
        JournalFlusher flusher(journal, kInterval, timing());
        noteNow("a");
        ASSERT_TRUE(eventually([&] { return journalLines() == 4; })) << journalLines();
    }
    // When the flush that took each line started: the end of the slow sync
    // for b, an interval after the flush before for c and d.
    const std::map<std::string, Clock::time_point> flushUnderWayUntil = {{"b", notedAt["b"] + 500ms}};
    for (const auto& [name, noted] : notedAt) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(syncedAt.contains(name));
        auto busy = flushUnderWayUntil.find(name);
        EXPECT_LE(syncedAt[name], std::max(noted + kInterval, busy == flushUnderWayUntil.end() ? noted : busy->second));
    }
    EXPECT_EQ(flushStarts.size(), 3U);  // a; b; c and d together
    for (auto it = flushStarts.begin(); std::next(it) != flushStarts.end(); ++it)
        EXPECT_GE(std::next(it)->second - it->second, kInterval);
}

// A journal that cannot be written keeps its lines, and the flusher tries
// again on its own: they land once the name is free, with no part finishing
// after it. A folder stands under the journal's name meanwhile.
TEST_F(JournalFlusherFixture, LinesThatCouldNotBeWrittenAreTriedAgain) {
    fs::create_directories(journalPath() + "/in-the-way");
    journal.startGeneration(journalPath());
    {
        JournalFlusher flusher(journal, kInterval, timing());
        note("a");
        ASSERT_TRUE(eventually(
            [&] { return readFile(dir / "LauncherLog.txt").find("could not be written") != std::string::npos; }));
        fs::remove_all(journalPath());
        ASSERT_TRUE(eventually([&] { return fs::is_regular_file(journalPath()); }));
    }
    EXPECT_EQ(readFile(journalPath()), "part|a|0-9|10\r\n");
}
