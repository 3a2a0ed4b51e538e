/*
 * Runs file checks over a temporary game folder and a local HTTP server, then compares the records
 * left in the engine, the bytes to download, the progress meter, the digest cache and the log with
 * fixed expectations. A test writes files and server answers first, then passes a file list to a
 * helper that parses it into the engine and walks it. A record that passes the check leaves the
 * engine's list, so what remains there is what still has to be fetched or unpacked. The second
 * fixture repeats a full check with different thread counts and expects the outcome of the walk
 * without digest threads.
 */
#include "update/file_check.h"
#include "tests/support/eventually.h"
#include "tests/support/md5_hex.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/server_file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using operator_server::OperatorServer;

namespace {

// Five bytes, which is why so many lists below give the size 5. A case that lists another size for
// this content does so to separate the listed size from the real one.
const std::string kHello = "hello";
const std::string kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";

// The members depend on their order: the engine is built from the state and the log, and the check
// from the engine and the resources. They are destroyed in reverse, so the check goes before what
// it was built from.
struct CheckFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    RunResources resources;
    FileCheck check{engine, resources};
    std::vector<std::string> unpacked;

    // The server starts before its base URL is read into the state. The log is opened beside the
    // game folder, not in it, so it never lies among the files being checked.
    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        state.endpoints.gameFolder.set(dir / "game/");
    }
    std::string game(const std::string& name) const { return dir / ("game/" + name); }
    // Flushes first, so that lines still buffered are in the file when it is read.
    std::string logText() {
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }
    // Each list line is name|md5|size, with the archive's name in brackets when the file is
    // fetched packed. Names in the list use backslashes while the disk and the server use forward
    // slashes, so "data\a.bin" is game("data/a.bin"). The return value is the number of bytes to
    // download; names handed to the unpack callback collect in unpacked in call order.
    std::uint64_t run(CheckMode mode, const std::string& list) {
        state.progress.checkMode = mode;
        parseFileList(engine, list);
        return check.checkFiles([&](FileRecord& r) { unpacked.push_back(r.name); });
    }
    // Null means the record is no longer in the engine's list, which after a check says that the
    // file needs nothing. The pointer belongs to the engine. A test that expects a record asserts
    // it is not null before reading its plan, or the test would crash instead of failing.
    const FileRecord* record(const std::string& name) const {
        for (const auto& r : engine.files())
            if (r->name == name) return r.get();
        return nullptr;
    }
};

}  // namespace

TEST_F(CheckFixture, QuickCheckLooksAtPresenceOnly) {
    // The content does not match the listed digest, yet the record is expected to go: in this mode
    // the file's presence is enough.
    writeFile(game("present.bin"), "wrong content, right name");
    writeFile(game("data/half.bin"), "x");
    writeFile(game("data/half.bin.zip"), "partly downloaded archive");
    // The archive lengths 4321 and 999 differ from the listed sizes 11 and 13, so the expected
    // total shows which were counted: 7 + 11 + 13 = 31, with neither server length in it.
    server.setFile("/game1/data/missing.bin.zip", std::string(4321, 'z'));
    server.setFile("/game1/data/half.bin.zip", std::string(999, 'z'));

    std::uint64_t toDownload = run(CheckMode::Check, "present.bin|" + kHelloMd5 +
                                                         "|5\n"
                                                         "missing.bin|" +
                                                         kHelloMd5 +
                                                         "|7\n"
                                                         "data\\missing.bin|" +
                                                         kHelloMd5 +
                                                         "|11[data/missing.bin.zip]\n"
                                                         "data\\half.bin|" +
                                                         kHelloMd5 + "|13[data/half.bin.zip]\n");

    EXPECT_EQ(record("present.bin"), nullptr);
    ASSERT_NE(record("missing.bin"), nullptr);
    EXPECT_EQ(record("missing.bin")->plan.length, 7U);
    // No archive was begun: the answers to their first parts tell their
    // lengths, and until then they count as their content.
    ASSERT_NE(record("data\\missing.bin"), nullptr);
    EXPECT_TRUE(record("data\\missing.bin")->plan.lengthFromFirstPart);
    ASSERT_NE(record("data\\half.bin"), nullptr);  // its archive lies there unfinished
    EXPECT_FALSE(record("data\\half.bin")->plan.onDisk);
    EXPECT_TRUE(record("data\\half.bin")->plan.lengthFromFirstPart);
    EXPECT_EQ(toDownload, 7U + 11 + 13);
    // A HEAD request would mean that an archive's length was asked for ahead of its first part.
    for (const auto& request : server.requests()) EXPECT_NE(request.method, "HEAD") << request.path;
    EXPECT_EQ(state.progress.meter.get(), 5U + 7 + 11 + 13);  // exactly the sum of sizes
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFiles);
    EXPECT_TRUE(unpacked.empty());
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());  // the quick check reads no file
}

// Four archives on the zip list, each in another state: a is complete, short lacks 10 of 2048
// bytes, gone has no archive but its file is there, and kept has both a complete archive and its
// file.
TEST_F(CheckFixture, CompleteArchivesOnTheZipListAreOnlyUnpacked) {
    const std::string archive(2048, 'z');
    writeFile(game("data/a.bin.zip"), archive);
    writeFile(game("data/short.bin.zip"), archive.substr(10));
    server.setFile("/game1/data/a.bin.zip", archive);
    server.setFile("/game1/data/short.bin.zip", archive);
    writeFile(game("data/kept.bin"), kHello);
    writeFile(game("data/kept.bin.zip"), archive);
    server.setFile("/game1/data/kept.bin.zip", archive);
    // The name of the gone archive is added twice on purpose; the count at the end of the test
    // expects it once in the snapshot.
    for (const char* name :
         {"data/a.bin.zip", "data/short.bin.zip", "data/gone.bin.zip", "data/gone.bin.zip", "data/kept.bin.zip"})
        engine.addToZipList(name);
    writeFile(game("data/gone.bin"), kHello);

    std::uint64_t toDownload = run(CheckMode::Check, "data\\a.bin|" + kHelloMd5 +
                                                         "|5[data/a.bin.zip]\n"
                                                         "data\\short.bin|" +
                                                         kHelloMd5 +
                                                         "|5[data/short.bin.zip]\n"
                                                         "data\\gone.bin|" +
                                                         kHelloMd5 +
                                                         "|5[data/gone.bin.zip]\n"
                                                         "data\\kept.bin|" +
                                                         kHelloMd5 + "|5[data/kept.bin.zip]\n");

    EXPECT_TRUE(record("data\\a.bin")->plan.onDisk);
    EXPECT_FALSE(record("data\\short.bin")->plan.onDisk);  // not the announced length: fetched again
    EXPECT_EQ(record("data\\gone.bin"), nullptr);
    EXPECT_TRUE(record("data\\kept.bin")->plan.onDisk);  // complete, not unpacked yet
    // Short alone adds to the total, with the full 2048 bytes and not the 10 that are missing.
    // Archives that are ready on disk add nothing.
    EXPECT_EQ(toDownload, archive.size());
    auto zips = engine.snapshot().zips;
    EXPECT_EQ(std::count(zips.begin(), zips.end(), "data/gone.bin.zip"), 1);
}

TEST_F(CheckFixture, FullCheckComparesDigestsInAnyCaseAndCachesThem) {
    writeFile(game("same.bin"), kHello);
    writeFile(game("changed.bin"), "hellO");
    writeFile(game("longer.bin"), kHello + kHello);
    writeFile(game("resource.zip"), "intact resource archive");
    // The listed digest of same.bin is in upper case while the cache is expected to hold it in
    // lower case, so the comparison must ignore case and the cache must keep the computed form.
    std::string upper = kHelloMd5;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    std::uint64_t toDownload = run(CheckMode::FullCheck, "same.bin|" + upper +
                                                             "|5\n"
                                                             "changed.bin|" +
                                                             kHelloMd5 +
                                                             "|5\n"
                                                             "longer.bin|" +
                                                             kHelloMd5 +
                                                             "|5\n"
                                                             "absent.bin|" +
                                                             kHelloMd5 +
                                                             "|5\n"
                                                             "resource.zip|" +
                                                             std::string(32, '0') + "|23\n");

    EXPECT_EQ(record("same.bin"), nullptr);
    EXPECT_NE(record("changed.bin"), nullptr);
    EXPECT_NE(record("longer.bin"), nullptr);
    EXPECT_NE(record("absent.bin"), nullptr);
    // Changed, longer and absent count 5 each and the resource archive 23, which makes 38;
    // same.bin passes and adds nothing.
    EXPECT_EQ(toDownload, 5U * 3 + 23);
    // The five listed sizes give 43. longer.bin has 10 bytes on disk but counts as its listed 5,
    // and absent.bin counts 5 though nothing of it was read, so the meter can reach the sum of the
    // list.
    EXPECT_EQ(state.progress.meter.get(), 5U * 4 + 23);  // digested bytes corrected to the listed sizes
    EXPECT_TRUE(unpacked.empty());                       // the damaged resource archive is fetched, not unpacked

    auto games = engine.snapshot().gameFiles;
    // Files that failed the comparison are cached as well, since their digests were computed.
    // absent.bin is the one without an entry.
    ASSERT_EQ(games.size(), 4U);
    for (const auto& entry : games) {
        EXPECT_EQ(entry.md5.size(), 32U);
        EXPECT_GT(entry.writeTime, 0U);
        if (entry.name == "same.bin") {
            EXPECT_EQ(entry.md5, kHelloMd5);
        }
    }
}

// An intact resource archive is handed to the unpack callback and still leaves the list, because
// there is nothing to fetch.
TEST_F(CheckFixture, FullCheckUnpacksIntactResourceArchivesAgain) {
    writeFile(game("data/resource.zip"), kHello);
    run(CheckMode::FullCheck, "data\\resource.zip|" + kHelloMd5 + "|5\n");
    EXPECT_EQ(unpacked, (std::vector<std::string>{"data\\resource.zip"}));
    EXPECT_TRUE(engine.files().empty());
}

TEST_F(CheckFixture, AnArchiveWithoutALengthGetsNoDownloadSize) {
    // Starting and stopping a second server yields a base URL that nothing answers any more, so
    // the question for the archive's length fails.
    OperatorServer gone;
    gone.start();
    state.endpoints.downloadBaseUrl.set(gone.baseUrl());
    gone.stop();
    engine.recordPart("x.bin.zip", ByteRange::ofLength(0, 100));  // begun: its length plans the rest
    std::uint64_t toDownload = run(CheckMode::Check, "x.bin|" + kHelloMd5 + "|5[x.bin.zip]\n");
    ASSERT_NE(record("x.bin"), nullptr);
    EXPECT_EQ(record("x.bin")->plan.length, 0U);
    // The listed size 5 does not stand in for the unknown archive length: the record stays in the
    // list with length 0 and adds nothing to the total.
    EXPECT_EQ(toDownload, 0U);
    EXPECT_NE(logText().find("File 'x.bin' request zip size error"), std::string::npos);
}

TEST_F(CheckFixture, AnArchiveLengthBeyondWhatItsFileCanNeedGetsNoParts) {
    const std::string archive(2048, 'z');
    server.setFile("/game1/huge.bin.zip", archive);
    // The false length is 2 to the power of 62, which still fits a signed 64-bit number, so it has
    // to be turned down for its size and not as a number that cannot be parsed. It is limited to
    // HEAD, the request that asks for the length of an archive already begun.
    server.addFault("/game1/huge.bin.zip", operator_server::Fault::wrongLength(std::int64_t{1} << 62).only("HEAD"));
    server.setFile("/game1/fine.bin.zip", archive);  // honest: a small file's archive is mostly headers
    for (const char* begun : {"huge.bin.zip", "fine.bin.zip"}) engine.recordPart(begun, ByteRange::ofLength(0, 100));
    std::uint64_t toDownload = run(CheckMode::Check, "huge.bin|" + kHelloMd5 +
                                                         "|5[huge.bin.zip]\n"
                                                         "fine.bin|" +
                                                         kHelloMd5 + "|5[fine.bin.zip]\n");
    ASSERT_NE(record("huge.bin"), nullptr);
    EXPECT_EQ(record("huge.bin")->plan.length, 0U);
    // 2048 bytes for a file of 5 is accepted, so the limit must leave room well above the file's
    // own size.
    EXPECT_EQ(record("fine.bin")->plan.length, archive.size());
    EXPECT_EQ(toDownload, archive.size());
    EXPECT_NE(logText().find("File 'huge.bin' request zip size error: the server's length "), std::string::npos);
}

TEST_F(CheckFixture, CancelStopsTheWalkAndLeavesTheRestInTheList) {
    // Set before the check starts, so the walk must stop before its first record: both stay and
    // the meter does not move.
    state.stops.cancelTransfers = true;
    run(CheckMode::Check, "a|" + kHelloMd5 + "|1\nb|" + kHelloMd5 + "|1\n");
    EXPECT_EQ(engine.files().size(), 2U);
    EXPECT_EQ(state.progress.meter.get(), 0U);
}

TEST_F(CheckFixture, DigestOfAMissingFileIsEmpty) {
    // The listed size 10 must not reach the meter when there is no file to read.
    EXPECT_EQ(check.fileDigest(game("nothing"), 10, true), "");
    EXPECT_EQ(state.progress.meter.get(), 0U);
    writeFile(game("empty"), "");
    // This is the MD5 of no bytes at all. An empty file therefore has a digest, and an empty
    // string is left to mean that none could be made.
    EXPECT_EQ(check.fileDigest(game("empty"), 0, false), "d41d8cd98f00b204e9800998ecf8427e");
}

namespace {

// Everything a check leaves behind that a player, the log or the next run sees.
struct CheckResult {
    std::vector<std::string> remaining;  // name, download size, archive ready
    std::uint64_t toDownload = 0;
    std::uint64_t meter = 0;
    std::vector<std::string> cache;          // the digest cache in list order
    std::vector<std::string> logLines;       // the walk's, in its order
    std::vector<std::string> sizeQuestions;  // asked beside the walk, so sorted
    std::vector<std::string> unpacked;
    // Compares every member, so a field added here takes part in the comparison of runs at once.
    // It must then be the same for any number of threads.
    bool operator==(const CheckResult&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails. It
// prints counts, because the full lists would bury the message.
void PrintTo(const CheckResult& r, std::ostream* out) {
    *out << r.remaining.size() << " remaining, " << r.toDownload << " to download, meter " << r.meter << ", "
         << r.cache.size() << " cached, " << r.logLines.size() << " log lines";
}

// A full check over one game folder, run with different numbers of digest
// threads; 0 is the walk digesting every file itself.
struct ParallelFullCheck : testing::Test {
    TempFolder dir;
    OperatorServer server;

    void SetUp() override { server.start(); }
    std::string game(const std::string& name) const { return dir / ("game/" + name); }

    // Each call builds its own state, log, engine and check, so runs share nothing but the game
    // folder and the server. A callback that changes files in that folder therefore affects later
    // runs in the same test. Without onUnpack the names are just recorded.
    CheckResult fullCheck(const std::string& list, unsigned threads,
                          const std::function<void(FileRecord&, LauncherState&)>& onUnpack = {}) {
        LauncherState state;
        LauncherLog log;
        log.setEchoToStdout(false);
        // The thread count is in the name, so that runs within one test write separate logs.
        const std::string logPath = dir / ("log-" + std::to_string(threads) + ".txt");
        log.open(logPath);
        UpdateEngine engine{state, log};
        RunResources resources;
        FileCheck check{engine, resources, threads};
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        state.endpoints.gameFolder.set(dir / "game/");
        state.progress.checkMode = CheckMode::FullCheck;
        parseFileList(engine, list);
        CheckResult result;
        result.toDownload = check.checkFiles([&](FileRecord& r) {
            result.unpacked.push_back(r.name);
            if (onUnpack) onUnpack(r, state);
        });
        result.meter = state.progress.meter.get();
        for (const auto& r : engine.files())
            result.remaining.push_back(r->name + " " + std::to_string(r->plan.length) +
                                       (r->plan.onDisk ? " ready" : ""));
        for (const auto& entry : engine.snapshot().gameFiles)
            result.cache.push_back(entry.name + " " + entry.md5 + " " + std::to_string(entry.writeTime));
        // Closed before it is read back, so that the file holds every line.
        log.close();
        std::istringstream lines(readFile(logPath));
        for (std::string line; std::getline(lines, line);) {
            // Drops everything through the first "] ", so that lines compare by their text and not
            // by what was written before it.
            line = line.substr(line.find("] ") + 2);
            const bool asked = line.find("' request zip size") != std::string::npos;
            (asked ? result.sizeQuestions : result.logLines).push_back(line);
        }
        // The order of these lines is not fixed between runs, so sorting makes them comparable;
        // logLines keeps its order, which is part of what is checked.
        std::sort(result.sizeQuestions.begin(), result.sizeQuestions.end());
        return result;
    }
};

}  // namespace

TEST_F(ParallelFullCheck, GivesWhatTheWalkAloneGivesLineForLine) {
    std::string list;
    for (int i = 0; i < 60; ++i) {  // many small files, every third one damaged
        const std::string name = "small\\" + std::to_string(i) + ".bin";
        // The sizes run from 0 to 59 * 37 = 2183 bytes. A damaged file gets one byte more than
        // listed: for i = 3 the list says 111 bytes of 'd' and the disk holds 112. For i = 0 the
        // list says empty and the disk holds "!".
        const std::string content(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i % 26));
        writeFile(game("small/" + std::to_string(i) + ".bin"), i % 3 == 0 ? content + "!" : content);
        list += name + "|" + md5Hex(content) + "|" + std::to_string(content.size()) + "\n";
    }
    const std::string large(10 * 1024 * 1024 + 3, 'L');  // more than one chunk
    writeFile(game("large.bin"), large);
    list += "large.bin|" + md5Hex(large) + "|" + std::to_string(large.size()) + "\n";
    writeFile(game("listed-shorter.bin"), kHello + kHello);  // the meter is corrected to the listed size
    list += "listed-shorter.bin|" + kHelloMd5 + "|3\n";
    writeFile(game("listed-longer.bin"), kHello);
    // The digest matches although the size does not, so this file passes: the size in the list
    // steers the meter, not the verdict.
    list += "listed-longer.bin|" + kHelloMd5 + "|4000\n";
    writeFile(game("empty.bin"), "");
    list += "empty.bin|d41d8cd98f00b204e9800998ecf8427e|0\n";
    writeFile(game("target.bin"), kHello);
    std::filesystem::create_symlink(game("target.bin"), game("link.bin"));  // exists, cannot be opened
    list += "link.bin|" + kHelloMd5 + "|5\n";
    list += "absent.bin|" + kHelloMd5 + "|5\n";
    writeFile(game("packed.bin"), "damaged");  // fetched in its archive, whose size is asked for
    server.setFile("/game1/packed.bin.zip", std::string(700, 'z'));
    list += "packed.bin|" + kHelloMd5 + "|5[packed.bin.zip]\n";
    writeFile(game("resource.zip"), kHello);  // intact: unpacked again
    list += "resource.zip|" + kHelloMd5 + "|5\n";

    // The run without digest threads is the reference. Its own result is asserted first, so that
    // the runs below cannot agree on a wrong outcome.
    const CheckResult alone = fullCheck(list, 0);
    ASSERT_EQ(alone.unpacked, (std::vector<std::string>{"resource.zip"}));
    // Of the 60 small files, those with i divisible by 3 are damaged, which makes 20.
    ASSERT_EQ(alone.remaining.size(), 20U + 4);  // damaged, shorter, link, absent, packed
    for (unsigned threads : {1U, 2U, 3U, 8U}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(fullCheck(list, threads), alone);
    }
}

TEST_F(ParallelFullCheck, AFileRestoredByAnEarlierUnpackIsReadAgain) {
    // The walk goes from the last record to the first: the resource archive
    // is unpacked before the walk reaches the file it restores, while the
    // workers have already read the damaged copy.
    const std::string good = "restored content";
    // Both contents are 16 bytes long, so neither the size nor the meter gives the change away;
    // the file has to be read again.
    writeFile(game("data/a.bin"), "damaged content!");
    writeFile(game("resource-pack.zip"), kHello);
    const std::string list = "data\\a.bin|" + md5Hex(good) + "|" + std::to_string(good.size()) + "\n" +
                             "resource-pack.zip|" + kHelloMd5 + "|5\n";
    CheckResult result = fullCheck(list, 2, [&](FileRecord&, LauncherState& state) {
        // The meter reaches 5 + 16 = 21 once both files are digested, which proves that the
        // damaged copy was read before it is replaced. Without this wait the workers might see the
        // restored file first and the test would prove nothing.
        ASSERT_TRUE(eventually([&] { return state.progress.meter.get() == 5 + good.size(); }));
        writeFile(game("data/a.bin.unpacking"), good);  // as the unpacking writes: a new file, renamed
        std::filesystem::rename(game("data/a.bin.unpacking"), game("data/a.bin"));
    });
    EXPECT_TRUE(result.remaining.empty());
    EXPECT_EQ(result.meter, 5 + good.size());  // counted once
    // The cache is in walk order, so the archive comes first and a.bin second.
    ASSERT_EQ(result.cache.size(), 2U);
    // 11 characters for the name and the space after it, and 32 for the digest. The write time
    // that follows is cut off, as it is not known here.
    EXPECT_EQ(result.cache[1].substr(0, 11 + 32), "data\\a.bin " + md5Hex(good));
}

TEST_F(ParallelFullCheck, CancelStopsTheWalkWhereTheWalkAloneStops) {
    std::string list;
    for (int i = 0; i < 40; ++i) {
        writeFile(game(std::to_string(i) + ".bin"), kHello);
        list += std::to_string(i) + ".bin|" + kHelloMd5 + "|5\n";
        // The archive follows file 20 in the list. Walking from the end, the check passes files 39
        // to 21, then unpacks the archive and is cancelled there, which leaves files 0 to 20: 21
        // records.
        if (i == 20) {  // the player presses CHECK FILES while this one is unpacked
            writeFile(game("resource-pack.zip"), kHello);
            list += "resource-pack.zip|" + kHelloMd5 + "|5\n";
        }
    }
    auto cancel = [](FileRecord&, LauncherState& state) { state.stops.cancelTransfers = true; };
    const CheckResult alone = fullCheck(list, 0, cancel);
    ASSERT_EQ(alone.remaining.size(), 21U);
    for (unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        CheckResult parallel = fullCheck(list, threads, cancel);
        // Compared field by field, without the meter: digest threads count files before the walk
        // reaches them, so they may have counted some that the cancelled walk never gets to. The
        // cache must still hold nothing beyond what the walk alone leaves.
        EXPECT_EQ(parallel.remaining, alone.remaining);
        EXPECT_EQ(parallel.logLines, alone.logLines);
        EXPECT_EQ(parallel.cache, alone.cache);
    }
}
