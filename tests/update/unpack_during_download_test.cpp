// Update runs whose single-file archives are unpacked while the rest of the
// game downloads.
#include "platform/file_operations.h"
#include "platform/write_seam.h"
#include "tests/support/eventually.h"
#include "tests/update/update_run_fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

using operator_server::Fault;
namespace fs = std::filesystem;

namespace {

// The usual game and a dozen small archived files; the client, fetched as
// it is, hangs until the test lets it through, so that the download cannot
// end before the test saw what it waits for.
struct ArchivesBesideDownloadFixture : UpdateRunFixture {
    void writeSourceGame() override {
        UpdateRunFixture::writeSourceGame();
        for (unsigned i = 0; i < 12; ++i)
            writeFile(source / ("data/many/f" + std::to_string(i) + ".bin"), pattern(30000 + 1000 * i, i + 7));
    }
    void holdTheClient() { server.addFault("/game1/Kelvo.exe", Fault::hang().only("GET")); }

    // The files published in single-file archives, as paths of the game folder.
    std::vector<std::string> archivedFiles() const {
        std::vector<std::string> files;
        for (const auto& file : published) {
            if (file.archive.empty()) continue;
            std::string relative = file.name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            files.push_back(relative);
        }
        return files;
    }
    std::uint64_t archivedBytes() const {
        std::uint64_t bytes = 0;
        for (const auto& file : published) bytes += file.archive.empty() ? 0 : file.size;
        return bytes;
    }
    bool allUnpacked() const {
        for (const auto& file : archivedFiles())
            if (!fileExists(game() + file)) return false;
        return true;
    }
};

// What a reader of the progress counters saw at one moment.
struct Reading {
    std::uint64_t phase = 0, meter = 0, total = 0;
    StatusKey key = StatusKey::CheckUpdate;
};

// Reads the counters as the progress panel does, until stopped.
class ProgressReader {
public:
    explicit ProgressReader(const LauncherState& state)
        : thread_([this, &state] {
              while (!over_) {
                  const std::uint64_t phase = state.progress.phase;
                  Reading reading{phase, state.progress.meter.get(), state.progress.total, state.progress.statusKey};
                  if (phase % 2 == 0 && state.progress.phase == phase && !sameAsLast(reading))
                      readings_.push_back(reading);
                  std::this_thread::yield();
              }
          }) {}
    ~ProgressReader() { stop(); }
    const std::vector<Reading>& stop() {
        over_ = true;
        if (thread_.joinable()) thread_.join();
        return readings_;
    }

private:
    bool sameAsLast(const Reading& reading) const {
        if (readings_.empty()) return false;
        const Reading& last = readings_.back();
        return last.phase == reading.phase && last.meter == reading.meter && last.total == reading.total &&
               last.key == reading.key;
    }

    std::atomic<bool> over_{false};
    std::vector<Reading> readings_;
    std::thread thread_;
};

// Stops the run at the first write into a scratch file whose path ends in
// the marker, noting whether the download was still going on.
struct StopAtFirstWrite {
    static inline std::string marker;
    static inline LauncherState* state = nullptr;
    static inline std::atomic<int> writes{0};
    static inline std::atomic<bool> duringDownload{false};

    StopAtFirstWrite(std::string suffix, LauncherState& launcher) {
        marker = std::move(suffix);
        state = &launcher;
        writes = 0;
        duringDownload = false;
        replaceFileDataWrites(&write);
    }
    ~StopAtFirstWrite() { replaceFileDataWrites(nullptr); }

    static ssize_t write(int fd, const void* data, std::size_t size, off_t offset) {
        char link[512];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (length > 0 && std::string(link, static_cast<std::size_t>(length)).ends_with(marker) && writes++ == 0) {
            duringDownload = state->progress.statusKey == StatusKey::DownloadFiles;
            state->stops.cancelTransfers = true;
        }
        return offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    }
};

}  // namespace

// Every archive is unpacked once, while the download goes on, without
// moving the download's meter; the unpack phase starts with them done and
// its meter neither goes back nor past its total.
TEST_F(ArchivesBesideDownloadFixture, ArchivesAreUnpackedWhileTheRestDownloadsAndCountAsDoneAfter) {
    holdTheClient();
    ProgressReader reader(state);
    std::thread run([&] { EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches); });
    EXPECT_TRUE(eventually(std::bind_front(&ArchivesBesideDownloadFixture::allUnpacked, this)));
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFiles);
    EXPECT_LE(state.progress.meter.get(), state.progress.total);
    server.clearFaults();
    run.join();
    const std::vector<Reading>& readings = reader.stop();

    expectGameMatchesSource();
    const std::string text = logText();
    for (const auto& file : archivedFiles()) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(fs::exists(game() + file + ".zip"));
        const std::string line = "] Unpacking file: '" + game() + file + ".zip'\n";
        EXPECT_NE(text.find(line), std::string::npos);
        EXPECT_EQ(text.find(line), text.rfind(line));
    }
    EXPECT_TRUE(engine.snapshot().zips.empty());

    std::optional<std::uint64_t> unpackPhase;
    for (const auto& reading : readings)
        if (reading.key == StatusKey::UnpackingFiles) unpackPhase = reading.phase;
    ASSERT_TRUE(unpackPhase);
    std::uint64_t last = 0;
    for (const auto& reading : readings) {
        if (reading.phase != *unpackPhase) continue;
        EXPECT_GE(reading.meter, archivedBytes());
        EXPECT_GE(reading.meter, last);
        EXPECT_LE(reading.meter, reading.total);
        last = reading.meter;
    }
    EXPECT_EQ(state.progress.meter.get(), state.progress.total);
}

// A stop while an archive is being unpacked beside the download leaves no
// part of its entry under any name; the archive waits on disk and on the
// zip list, and the next run unpacks it without fetching it again.
TEST_F(ArchivesBesideDownloadFixture, AStopWhileUnpackingBesideTheDownloadLeavesNoHalfEntry) {
    holdTheClient();
    {
        StopAtFirstWrite stop("big.bin.unpacking", state);
        EXPECT_EQ(runOnce().result, UpdateResult::Stopped);
        EXPECT_EQ(StopAtFirstWrite::writes, 1);
        EXPECT_TRUE(StopAtFirstWrite::duringDownload);
    }
    EXPECT_FALSE(fs::exists(game() + "data/maps/big.bin"));
    for (const auto& entry : fs::recursive_directory_iterator(game()))
        EXPECT_FALSE(entry.path().string().ends_with(".unpacking")) << entry.path();
    EXPECT_TRUE(readFile(game() + "data/maps/big.bin.zip") == *server.file("/game1/data/maps/big.bin.zip"));
    const auto zips = engine.snapshot().zips;
    EXPECT_NE(std::find(zips.begin(), zips.end(), "data/maps/big.bin.zip"), zips.end());

    server.clearFaults();
    server.clearRequests();
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_TRUE(rangesRequested("/game1/data/maps/big.bin.zip").empty());
    EXPECT_FALSE(fs::exists(game() + "data/maps/big.bin.zip"));
}
