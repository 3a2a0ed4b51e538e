#include "update/unpack_workers.h"
#include "tests/support/md5_hex.h"

#include "platform/file_operations.h"
#include "platform/write_seam.h"
#include "tests/support/eventually.h"
#include "tests/support/filling_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/update/update_run_fixture.h"
#include "update/md5_digest.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Single-file archives complete on disk and on the zip list, as the
// download leaves them, and their records.
struct UnpackWorkersFixture : testing::Test {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    std::vector<std::unique_ptr<FileRecord>> records;
    std::uint64_t total = 0;
    std::atomic<int> diskQuestions{0};

    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
        state.endpoints.gameFolder.set(dir / "game/");
    }
    std::string game(const std::string& name) const { return dir / ("game/" + name); }
    static std::string relative(unsigned i) { return "data/many/f" + std::to_string(i) + ".bin"; }
    static std::string content(unsigned i) { return UpdateRunFixture::pattern(3 * kUnpackChunk + 100 * i, i + 1); }

    void addArchives(unsigned count, unsigned first = 0) {
        for (unsigned i = first; i < first + count; ++i) {
            UpdateRunFixture::writeZip(game(relative(i) + ".zip"), {{relative(i), content(i)}});
            auto record = std::make_unique<FileRecord>();
            record->name = "data\\many\\f" + std::to_string(i) + ".bin";
            record->archiveName = relative(i) + ".zip";
            record->from = FetchFrom::Archive;
            record->size = content(i).size();
            record->md5 = md5Hex(content(i));
            engine.addToZipList(record->archiveName);
            total += record->size;
            records.push_back(std::move(record));
        }
    }

    static unsigned indexOf(const FileRecord& record) {
        return static_cast<unsigned>(std::stoul(record.name.substr(record.name.rfind('f') + 1)));
    }

    UnpackWorkers::Options options(unsigned threads) {
        UnpackWorkers::Options o;
        o.threads = threads;
        o.confirmDiskSpace = [this] { return ++diskQuestions, true; };
        o.diskSpaceWait.sleep = [](std::chrono::milliseconds) {};
        return o;
    }

    // Every archive unpacked (begun as many times as said), digested, deleted and off the zip list.
    void expectAllUnpacked(std::size_t begun = 1) {
        log.flush();
        const std::string text = readFile(dir / "LauncherLog.txt");
        const LocalLists lists = engine.snapshot();
        EXPECT_TRUE(lists.zips.empty());
        for (const auto& record : records) {
            const unsigned i = indexOf(*record);
            SCOPED_TRACE(relative(i));
            EXPECT_TRUE(readFile(game(relative(i))) == content(i));
            EXPECT_FALSE(fs::exists(game(relative(i) + ".zip")));
            EXPECT_FALSE(fs::exists(game(relative(i) + ".unpacking")));
            EXPECT_EQ(engine.cachedDigestAt(record->name, lastWriteTime(game(relative(i)))), record->md5);
            const std::string line = "] Unpacking file: '" + game(relative(i) + ".zip") + "'\n";
            std::size_t times = 0;
            for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++times;
            EXPECT_EQ(times, begun);
        }
        EXPECT_EQ(state.progress.meter.get(), total);
        EXPECT_EQ(state.progress.total, total);
    }
};

// Writes to the entries' scratch files hold on until a second thread writes
// one too (for at most ten seconds), so that unpacking one at a time shows.
struct SideBySideWrites {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline int inside = 0;
    static inline int most = 0;

    SideBySideWrites() {
        inside = most = 0;
        replaceFileDataWrites(&write);
    }
    ~SideBySideWrites() { replaceFileDataWrites(nullptr); }

    static ssize_t write(int fd, const void* data, std::size_t size, off_t offset) {
        char link[512];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (length > 0 && std::string(link, static_cast<std::size_t>(length)).ends_with(".unpacking")) {
            std::unique_lock hold(lock);
            most = std::max(most, ++inside);
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(10), [] { return most >= 2; });
            --inside;
        }
        return ::pwrite(fd, data, size, offset);
    }
};

}  // namespace

// Download threads hand in archives as they complete, several at once and
// the same one more than once: each is unpacked once, several side by side,
// without moving the download's meter; the phase counts them as done.
TEST_F(UnpackWorkersFixture, ArchivesHandedInFromManyThreadsAreUnpackedOnceAndSideBySide) {
    addArchives(24);
    SideBySideWrites writes;
    {
        UnpackWorkers workers(engine, options(3));
        std::vector<std::thread> downloads;
        for (int thread = 0; thread < 4; ++thread)
            downloads.emplace_back([&] {
                for (auto& record : records) workers.add(*record);
            });
        for (auto& thread : downloads) thread.join();
        EXPECT_TRUE(eventually([&] {
            for (const auto& record : records)
                if (!fileExists(game(relative(indexOf(*record))))) return false;
            return true;
        }));
        EXPECT_EQ(state.progress.meter.get(), 0U);  // the download's
        workers.startPhase(total);
        workers.finish();
    }
    EXPECT_GE(SideBySideWrites::most, 2);
    expectAllUnpacked();
    EXPECT_EQ(diskQuestions, 0);
}

// Beside the download a full disk asks nothing: the archive waits for the
// phase, which asks once for the stall and counts its bytes once.
TEST_F(UnpackWorkersFixture, AFullDiskBesideTheDownloadWaitsForThePhaseWhichAsksOnce) {
    addArchives(1);
    FillingDisk disk(".unpacking", {0, 0});
    {
        UnpackWorkers workers(engine, options(2));
        workers.add(*records[0]);
        EXPECT_TRUE(eventually([&] { return disk.calls() >= 1; }));
        EXPECT_TRUE(eventually([&] {
            log.flush();
            return readFile(dir / "LauncherLog.txt").find("once the download is over") != std::string::npos;
        }));
        EXPECT_EQ(diskQuestions, 0);
        EXPECT_FALSE(fileExists(game(relative(0))));
        workers.startPhase(total);
        workers.finish();
    }
    EXPECT_EQ(diskQuestions, 1);
    EXPECT_EQ(disk.calls(), 5U);  // the failure beside the download, the phase's, then the three chunks
    expectAllUnpacked(2);
}

// Without threads the phase's caller unpacks alone; once the run stops,
// the phase ends at once, and what waits stays on disk and on the zip list.
TEST_F(UnpackWorkersFixture, WithoutThreadsThePhaseUnpacksAloneAndAStopLeavesWhatWaits) {
    addArchives(4);
    {
        UnpackWorkers workers(engine, options(0));
        for (auto& record : records) workers.add(*record);
        workers.startPhase(total);
        workers.finish();
    }
    expectAllUnpacked();

    records.clear();
    addArchives(4, 10);
    {
        UnpackWorkers workers(engine, options(2));
        engine.runStop().request(StopCause::Requested);
        for (auto& record : records) workers.add(*record);
        workers.startPhase(total);
        workers.finish();
    }
    EXPECT_EQ(engine.snapshot().zips.size(), 4U);
    for (const auto& record : records) {
        const unsigned i = indexOf(*record);
        EXPECT_TRUE(fs::exists(game(relative(i) + ".zip")));
        EXPECT_FALSE(fs::exists(game(relative(i))));
        EXPECT_FALSE(fs::exists(game(relative(i) + ".unpacking")));
    }
}
