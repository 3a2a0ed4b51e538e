#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/file_check.h"
#include "update/server_file_list.h"

#include <gtest/gtest.h>

#include <algorithm>

using operator_server::OperatorServer;

namespace {

const std::string kHello = "hello";
const std::string kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";

struct CheckFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    RunResources resources;
    FileCheck check{engine, resources};
    std::vector<std::string> unpacked;

    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        state.endpoints.gameFolder.set(dir / "game/");
    }
    std::string game(const std::string& name) const { return dir / ("game/" + name); }
    std::uint64_t run(CheckMode mode, const std::string& list) {
        state.progress.checkMode = mode;
        parseFileList(engine, list);
        return check.checkFiles([&](FileRecord& r) { unpacked.push_back(r.name); });
    }
    const FileRecord* record(const std::string& name) const {
        for (const auto& r : engine.files())
            if (r->name == name) return r.get();
        return nullptr;
    }
};

}  // namespace

TEST_F(CheckFixture, QuickCheckLooksAtPresenceOnly) {
    writeFile(game("present.bin"), "wrong content, right name");
    writeFile(game("data/half.bin"), "x");
    writeFile(game("data/half.bin.zip"), "partly downloaded archive");
    server.setFile("/game1/data/missing.bin.zip", std::string(4321, 'z'));
    server.setFile("/game1/data/half.bin.zip", std::string(999, 'z'));

    std::uint64_t toDownload = run(CheckMode::Check, "present.bin|" + kHelloMd5 + "|5\n"
                                                     "missing.bin|" + kHelloMd5 + "|7\n"
                                                     "data\\missing.bin|" + kHelloMd5 + "|11[data/missing.bin.zip]\n"
                                                     "data\\half.bin|" + kHelloMd5 + "|13[data/half.bin.zip]\n");

    EXPECT_EQ(record("present.bin"), nullptr);
    ASSERT_NE(record("missing.bin"), nullptr);
    EXPECT_EQ(record("missing.bin")->downloadSize, 7U);
    ASSERT_NE(record("data\\missing.bin"), nullptr);
    EXPECT_EQ(record("data\\missing.bin")->downloadSize, 4321U);
    ASSERT_NE(record("data\\half.bin"), nullptr);  // its archive lies there unfinished
    EXPECT_FALSE(record("data\\half.bin")->archiveReady);
    EXPECT_EQ(toDownload, 7U + 4321 + 999);
    EXPECT_EQ(state.progress.meter.get(), 5U + 7 + 11 + 13);  // exactly the sum of sizes
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFiles);
    EXPECT_TRUE(unpacked.empty());
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());  // the quick check reads no file
}

TEST_F(CheckFixture, CompleteArchivesOnTheZipListAreOnlyUnpacked) {
    const std::string archive(2048, 'z');
    writeFile(game("data/a.bin.zip"), archive);
    writeFile(game("data/short.bin.zip"), archive.substr(10));
    server.setFile("/game1/data/a.bin.zip", archive);
    server.setFile("/game1/data/short.bin.zip", archive);
    writeFile(game("data/kept.bin"), kHello);
    writeFile(game("data/kept.bin.zip"), archive);
    server.setFile("/game1/data/kept.bin.zip", archive);
    for (const char* name :
         {"data/a.bin.zip", "data/short.bin.zip", "data/gone.bin.zip", "data/gone.bin.zip", "data/kept.bin.zip"})
        engine.addToZipList(name);
    writeFile(game("data/gone.bin"), kHello);

    std::uint64_t toDownload = run(CheckMode::Check, "data\\a.bin|" + kHelloMd5 + "|5[data/a.bin.zip]\n"
                                                     "data\\short.bin|" + kHelloMd5 + "|5[data/short.bin.zip]\n"
                                                     "data\\gone.bin|" + kHelloMd5 + "|5[data/gone.bin.zip]\n"
                                                     "data\\kept.bin|" + kHelloMd5 + "|5[data/kept.bin.zip]\n");

    EXPECT_TRUE(record("data\\a.bin")->archiveReady);
    EXPECT_FALSE(record("data\\short.bin")->archiveReady);  // not the announced length: fetched again
    EXPECT_EQ(record("data\\gone.bin"), nullptr);
    EXPECT_TRUE(record("data\\kept.bin")->archiveReady);  // complete, not unpacked yet
    EXPECT_EQ(toDownload, archive.size());
    auto zips = engine.snapshot().zips;
    EXPECT_EQ(std::count(zips.begin(), zips.end(), "data/gone.bin.zip"), 1);
}

TEST_F(CheckFixture, FullCheckComparesDigestsInAnyCaseAndCachesThem) {
    writeFile(game("same.bin"), kHello);
    writeFile(game("changed.bin"), "hellO");
    writeFile(game("longer.bin"), kHello + kHello);
    writeFile(game("resource.zip"), "intact resource archive");
    std::string upper = kHelloMd5;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    std::uint64_t toDownload = run(CheckMode::FullCheck, "same.bin|" + upper + "|5\n"
                                                         "changed.bin|" + kHelloMd5 + "|5\n"
                                                         "longer.bin|" + kHelloMd5 + "|5\n"
                                                         "absent.bin|" + kHelloMd5 + "|5\n"
                                                         "resource.zip|" + std::string(32, '0') + "|23\n");

    EXPECT_EQ(record("same.bin"), nullptr);
    EXPECT_NE(record("changed.bin"), nullptr);
    EXPECT_NE(record("longer.bin"), nullptr);
    EXPECT_NE(record("absent.bin"), nullptr);
    EXPECT_EQ(toDownload, 5U * 3 + 23);
    EXPECT_EQ(state.progress.meter.get(), 5U * 4 + 23);  // digested bytes corrected to the listed sizes
    EXPECT_TRUE(unpacked.empty());               // the damaged resource archive is fetched, not unpacked

    auto games = engine.snapshot().gameFiles;
    ASSERT_EQ(games.size(), 4U);
    for (const auto& entry : games) {
        EXPECT_EQ(entry.md5.size(), 32U);
        EXPECT_GT(entry.writeTime, 0U);
        if (entry.name == "same.bin") {
            EXPECT_EQ(entry.md5, kHelloMd5);
        }
    }
}

TEST_F(CheckFixture, FullCheckUnpacksIntactResourceArchivesAgain) {
    writeFile(game("data/resource.zip"), kHello);
    run(CheckMode::FullCheck, "data\\resource.zip|" + kHelloMd5 + "|5\n");
    EXPECT_EQ(unpacked, (std::vector<std::string>{"data\\resource.zip"}));
    EXPECT_TRUE(engine.files().empty());
}

TEST_F(CheckFixture, AnArchiveWithoutALengthGetsNoDownloadSize) {
    OperatorServer gone;
    gone.start();
    state.endpoints.downloadBaseUrl.set(gone.baseUrl());
    gone.stop();
    std::uint64_t toDownload = run(CheckMode::Check, "x.bin|" + kHelloMd5 + "|5[x.bin.zip]\n");
    ASSERT_NE(record("x.bin"), nullptr);
    EXPECT_EQ(record("x.bin")->downloadSize, 0U);
    EXPECT_EQ(toDownload, 0U);
    EXPECT_NE(readFile(dir / "LauncherLog.txt").find("File 'x.bin' request zip size error"), std::string::npos);
}

TEST_F(CheckFixture, AnArchiveLengthBeyondWhatItsFileCanNeedGetsNoParts) {
    const std::string archive(2048, 'z');
    server.setFile("/game1/huge.bin.zip", archive);
    server.addFault("/game1/huge.bin.zip", operator_server::Fault::wrongLength(std::int64_t{1} << 62).only("HEAD"));
    server.setFile("/game1/fine.bin.zip", archive);  // honest: a small file's archive is mostly headers
    std::uint64_t toDownload = run(CheckMode::Check, "huge.bin|" + kHelloMd5 + "|5[huge.bin.zip]\n"
                                                     "fine.bin|" + kHelloMd5 + "|5[fine.bin.zip]\n");
    ASSERT_NE(record("huge.bin"), nullptr);
    EXPECT_EQ(record("huge.bin")->downloadSize, 0U);
    EXPECT_EQ(record("fine.bin")->downloadSize, archive.size());
    EXPECT_EQ(toDownload, archive.size());
    EXPECT_NE(readFile(dir / "LauncherLog.txt").find("File 'huge.bin' request zip size error: the server's length "),
              std::string::npos);
}

TEST_F(CheckFixture, CancelStopsTheWalkAndLeavesTheRestInTheList) {
    state.stops.cancelTransfers = true;
    run(CheckMode::Check, "a|" + kHelloMd5 + "|1\nb|" + kHelloMd5 + "|1\n");
    EXPECT_EQ(engine.files().size(), 2U);
    EXPECT_EQ(state.progress.meter.get(), 0U);
}

TEST_F(CheckFixture, DigestOfAMissingFileIsEmpty) {
    EXPECT_EQ(check.fileDigest(game("nothing"), 10, true), "");
    EXPECT_EQ(state.progress.meter.get(), 0U);
    writeFile(game("empty"), "");
    EXPECT_EQ(check.fileDigest(game("empty"), 0, false), "d41d8cd98f00b204e9800998ecf8427e");
}
