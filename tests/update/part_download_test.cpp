/*
 * Checks how a part download is planned and run: how files are cut into byte ranges, which
 * recorded parts count as done, and how the progress total shrinks when the server lacks
 * something. One fixture fills an engine with file records and builds the download's inputs from
 * that same engine, so the planning tests need no server. A second fixture adds a local server and
 * takes the records through planning, the progress total and the download, in that order. The
 * remaining tests cover the name a download is written under, preallocated files and the shared
 * buffer budget.
 */
#include "update/download/part_download.h"
#include "core/progress_sampler.h"
#include "platform/file_operations.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <utility>

namespace {

struct PlanFixture : testing::Test {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    // Must stay below state and log: members are constructed in declaration order, and the engine
    // is built from both.
    UpdateEngine engine{state, log};
    void SetUp() override {
        log.setEchoToStdout(false);
        state.endpoints.gameFolder.set(dir.path());
    }
    // The engine takes ownership, and the returned reference lets a test adjust the record before
    // it is planned, as with plan.onDisk below.
    FileRecord& add(const std::string& archive, std::uint64_t size) {
        auto record = std::make_unique<FileRecord>();
        record->name = archive + ".name";
        record->archiveName = archive;
        record->from = FetchFrom::Archive;
        record->plan.length = size;
        return engine.addFile(std::move(record));
    }
    // The base URL is read at the time of the call, so a fixture that needs a server has to set it
    // first. Both callbacks are left empty.
    DownloadInputs inputs(DownloadOptions options = {}) {
        return {.records = engine,
                .gameFolder = dir.path(),
                .downloadBase = state.endpoints.downloadBaseUrl.get(),
                .options = std::move(options),
                .stop = engine.runStop(),
                .progress = state.progress,
                .log = log,
                .transport = transport(),
                .confirmDiskSpace = {},
                .fileDownloaded = {}};
    }
    static std::vector<std::string> ranges(const PartDownload& download) {
        std::vector<std::string> out;
        for (const auto& part : download.parts()) out.push_back(part.range.text());
        return out;
    }
};

}  // namespace

TEST_F(PlanFixture, CutsPayloadsIntoTwoMebibyteParts) {
    add("a.zip", 5242880);
    add("b.zip", 2097152);
    add("c.zip", 0);
    // 6 GiB that would give 3072 parts, but a payload already on disk gives none.
    add("d.zip", 3ULL << 31).plan.onDisk = true;
    add("e.zip", (5ULL << 30) + 1);  // above 4 GiB: offsets are 64-bit
    PartDownload download(inputs());
    EXPECT_EQ(download.planParts(), 0U);
    auto all = ranges(download);
    // 5242880 bytes make two full parts and one of 1048576. The empty file adds none, and 5 GiB
    // plus one byte makes 2560 full parts and a last one of a single byte.
    ASSERT_EQ(all.size(), 3U + 1 + 2561);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
              (std::vector<std::string>{"0-2097151", "2097152-4194303", "4194304-5242879", "0-2097151"}));
    // Both ends of a range are inclusive, so a one-byte part starts and ends at the same offset.
    EXPECT_EQ(all.back(), "5368709120-5368709120");
    EXPECT_EQ(engine.files()[0]->plannedParts, 3U);
    EXPECT_EQ(engine.files()[2]->plannedParts, 0U);
    // Planning alone does not create the empty file.
    EXPECT_FALSE(std::filesystem::exists(dir / "c.zip"));
}

TEST_F(PlanFixture, PartsRecordedWithTheCurrentWriteTimeAreSkipped) {
    add("a.zip", 5242880);
    writeFile(dir / "a.zip", std::string(5242880, 'a'));
    // Taken after the last write to the archive, since a recorded part counts only while its time
    // equals the file's.
    std::uint64_t time = lastWriteTime(dir / "a.zip");
    const std::string now = std::to_string(time);
    const std::string changed = std::to_string(time + 1);  // the file changed since
    writeFile(dir / "DownloadedParts.txt", "a.zip|0-2097151|" + now + "\r\na.zip|2097152-4194303|" + changed +
                                               "\r\nother.zip|0-2097151|" + now + "\r\n");
    engine.loadLocalLists(dir.path());
    PartDownload download(inputs());
    // Only the first range has the right time, so one part of 2097152 bytes counts as already
    // here.
    EXPECT_EQ(download.planParts(), 2097152U);
    EXPECT_EQ(ranges(download), (std::vector<std::string>{"2097152-4194303", "4194304-5242879"}));
    // Planning also tidies the records: the outdated line is dropped, while the line of an archive
    // that no record names is kept.
    auto recorded = engine.snapshot().downloadedParts;
    ASSERT_EQ(recorded.size(), 2U);
    EXPECT_EQ(recorded[0].range, "0-2097151");
    EXPECT_EQ(recorded[1].archiveName, "other.zip");
}

TEST_F(PlanFixture, RecordedPartsOfAMissingFileAreFetchedAgain) {
    add("a.zip", 100);
    engine.recordPart("a.zip", ByteRange{0, 99});
    PartDownload download(inputs());
    EXPECT_EQ(download.planParts(), 0U);
    EXPECT_EQ(download.parts().size(), 1U);
    EXPECT_TRUE(engine.snapshot().downloadedParts.empty());
}

TEST(DownloadName, UnpackedFilesDownloadBesideTheirPlace) {
    FileRecord archived;
    archived.name = "data\\a.bin";
    archived.archiveName = "data/a.bin.zip";
    archived.from = FetchFrom::Archive;
    EXPECT_EQ(downloadName(archived), "data/a.bin.zip");
    FileRecord plain;
    plain.name = "Kelvo.exe";
    plain.archiveName = "Kelvo.exe";
    EXPECT_EQ(downloadName(plain), "Kelvo.exe.part");
}

TEST(CreatePreallocatedFile, KeepsWhatIsThereAndSetsTheLength) {
    TempFolder dir;
    LauncherLog log;
    log.setEchoToStdout(false);
    writeFile(dir / "a.zip", "parts of an earlier launch");
    UniqueFd fd = createPreallocatedFile(dir / "a.zip", 100, log);
    ASSERT_TRUE(fd);
    // Closed before the file is read back by path.
    fd.reset();
    std::string bytes = readFile(dir / "a.zip");
    EXPECT_EQ(bytes.size(), 100U);
    EXPECT_EQ(bytes.substr(0, 26), "parts of an earlier launch");
    // A missing parent folder is not created; the result is an empty descriptor.
    EXPECT_FALSE(createPreallocatedFile(dir / "missing/a.zip", 10, log));
}

// The buffers of the parts in flight stay within the download's budget.
TEST(PartBuffers, StayWithinTheBudget) {
    // Declared before the buffers so that it outlives them, because a released buffer gives its
    // bytes back to this counter.
    std::atomic<std::uint64_t> used{0};
    PartBuffer a = PartBuffer::allocate(kPartSize, used, 2 * kPartSize);
    PartBuffer b = PartBuffer::allocate(kPartSize, used, 2 * kPartSize);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Two parts fill the budget exactly, so even one more byte is refused.
    EXPECT_FALSE(PartBuffer::allocate(1, used, 2 * kPartSize));
    a.reset();
    EXPECT_TRUE(PartBuffer::allocate(kPartSize, used, 2 * kPartSize));
    // The buffer allocated in the line above was a temporary and is already released, which leaves
    // only b counted.
    EXPECT_EQ(used.load(), kPartSize);
}

namespace {

// A download phase against the operator server, counted as a run counts it.
struct PhaseFixture : PlanFixture {
    operator_server::OperatorServer server;

    void SetUp() override {
        PlanFixture::SetUp();
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        // A run's first request is its list, alone. The server's very first
        // answers, given in parallel, race inside cpp-httplib (ThreadSanitizer
        // sees it), so this fixture asks alone first as well.
        transport().getText({server.baseUrl() + "/update/is_update.dat"});
    }
    // A file assembled from chunks of which this computer holds none: each
    // chunk a piece of its own, apart from the others in the pack.
    FileRecord& addDelta(const std::string& name, const std::string& packPath, std::size_t chunks) {
        auto record = std::make_unique<FileRecord>();
        record->name = record->archiveName = name;
        record->size = record->plan.length = 1000 * chunks;
        auto plan = std::make_unique<DeltaPlan>();
        plan->packPath = packPath;
        plan->packSize = 500 * chunks;
        // Each chunk takes 400 bytes at a multiple of 500: the first ends at 400 and the next
        // starts at 500, so no two touch.
        for (std::size_t i = 0; i < chunks; ++i)
            plan->chunks.push_back({{std::string(64, 'a'), 1000, 500 * i, 400}, 1000 * i, SIZE_MAX, 0, false});
        record->delta = std::move(plan);
        return engine.addFile(std::move(record));
    }
    // The phase's meter and total once it is over.
    std::pair<std::uint64_t, std::uint64_t> runPhase() {
        DownloadOptions options;
        options.startSpacing = std::chrono::milliseconds(1);
        PartDownload download(inputs(options));
        const std::uint64_t already = download.planParts();
        std::uint64_t bytes = 0;
        for (const auto& record : engine.files())
            bytes += record->delta ? record->delta->fetchBytes() : bytesToFetch(*record);
        // Has to come after planning, which supplies the bytes already here, and before run(),
        // which moves the meter and lowers the total set here.
        startProgressPhase(state, already, bytes);
        download.run();
        return {state.progress.meter.get(), state.progress.total.load()};
    }
};

}  // namespace

// What the phase will not fetch leaves its total: the parts of an archive
// the server no longer has, the pieces of a chunk pack that is missing. It
// ends at its total, with what did arrive.
TEST_F(PhaseFixture, WhatIsNotFetchedLeavesTheTotal) {
    const std::uint64_t here = 3 * 1024 * 1024 + 7;
    server.setFile("/game1/here.zip", std::string(here, 'h'));
    add("here.zip", here);
    // Never given to the server, so its 5242880 bytes are in the total at the start and must be
    // gone from it at the end.
    add("gone.zip", 5 * 1024 * 1024);
    addDelta("big.bin", "chunks/missing.pack", 3);
    // Meter and total both end at 3145735, the size of the one file that could be fetched.
    EXPECT_EQ(runPhase(), std::make_pair(here, here));
    EXPECT_TRUE(engine.files()[1]->gone);
    EXPECT_TRUE(engine.files()[2]->delta->failed);
}
