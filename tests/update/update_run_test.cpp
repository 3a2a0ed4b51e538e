#include "platform/file_operations.h"
#include "tests/support/eventually.h"
#include "tests/support/filling_disk.h"
#include "tests/update/update_run_fixture.h"
#include "update/size_queries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

using operator_server::Fault;
namespace fs = std::filesystem;

namespace {

// Positions of lines in the log, for checking their order.
std::size_t at(const std::string& text, const std::string& line) {
    auto position = text.find("] " + line + "\n");
    EXPECT_NE(position, std::string::npos) << line;
    return position;
}

// The ranges recorded for one download.
std::set<std::string> rangesOf(const std::vector<DownloadedPartEntry>& parts, const std::string& name) {
    std::set<std::string> ranges;
    for (const auto& entry : parts)
        if (entry.archiveName == name) ranges.insert(entry.range);
    return ranges;
}

}  // namespace

TEST_F(UpdateRunFixture, FirstRunInstallsEverythingInOrder) {
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    EXPECT_TRUE(outcome.differing.empty());
    EXPECT_GT(outcome.times.download.count(), 0.0);
    expectGameMatchesSource();
    EXPECT_TRUE(fs::exists(game() + "data/Resource/ui/icons/a.png"));  // the resource archive is unpacked where it lies
    EXPECT_TRUE(fs::exists(game() + "data/Resource/ui_resource.zip"));  // and kept
    EXPECT_FALSE(fs::exists(game() + "data/small.bin.zip"));            // single-file archives are removed
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe.part"));
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFinish);
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_FALSE(state.progress.updateRunActive);
    EXPECT_TRUE(engine.files().empty());
    // The files fetched as they are were each read once to be checked, off
    // the meter, and that reading showed as work.
    std::uint64_t servedAsTheyAre = 0;
    for (const auto& file : published)
        if (file.archive.empty()) servedAsTheyAre += file.size;
    EXPECT_EQ(state.progress.digested, servedAsTheyAre);
    LocalLists lists = engine.snapshot();
    EXPECT_TRUE(lists.zips.empty());
    EXPECT_TRUE(lists.downloadedParts.empty());
    for (const auto& file : published) {
        auto cached = std::find_if(lists.gameFiles.begin(), lists.gameFiles.end(),
                                   [&](const GameFileEntry& e) { return e.name == file.name; });
        ASSERT_NE(cached, lists.gameFiles.end()) << file.name;
        EXPECT_EQ(cached->md5, file.md5) << file.name;
    }

    std::string text = logText();
    std::size_t order[] = {
        at(text, "Start checking."),
        at(text, "Request file list."),
        at(text, "Checking files for the need to download."),
        at(text, "Need download " + std::to_string(published.size()) + " files."),
        at(text, "Splitting files into parts."),
        at(text, "Starting downloading threads."),
        at(text, "All threads have shut down."),
        at(text, "Unpacking files."),
        at(text, "Files unpacked."),
        at(text, "Freeing up memory for files."),
        at(text, "Updating finish."),
    };
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));
    EXPECT_LT(text.rfind("] Thread "), order[6]);
}

// Each phase of a run counts towards a total of its own: the list towards
// its signed size, the check towards the listed sizes, the download towards
// what it fetches, the unpacking towards what it writes.
TEST_F(UpdateRunFixture, EveryPhaseCountsTowardsItsOwnTotal) {
    struct Counters {
        std::uint64_t meter = 0, total = 0;
        bool operator==(const Counters&) const = default;
    };
    auto counters = [this] { return Counters{state.progress.meter.get(), state.progress.total.load()}; };
    struct Seen {
        std::mutex lock;
        std::optional<Counters> list, download;
    };
    auto seen = std::make_shared<Seen>();
    // The server sees each request before it answers: the phase that asked is at its start.
    server.setRequestObserver([seen, counters](const operator_server::LoggedRequest& request) {
        std::lock_guard hold(seen->lock);
        if (request.method != "GET") return;
        if (request.path == "/filelist.dat" && !seen->list) seen->list = counters();
        if (request.path.rfind("/game1/", 0) == 0 && !seen->download) seen->download = counters();
    });
    std::optional<Counters> checked;  // asked whether the game runs, the check is over
    UpdateRunHooks asking = hooks();
    asking.countGameClients = [&] {
        checked = counters();
        return 0;
    };
    const UpdateOutcome outcome = UpdateRun(engine, config(), asking).runUpdate();
    server.setRequestObserver(nullptr);
    ASSERT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;

    std::uint64_t listed = 0, archived = 0;
    for (const auto& file : published) {
        listed += file.size;
        if (!file.archive.empty()) archived += file.size;
    }
    std::lock_guard hold(seen->lock);
    ASSERT_TRUE(seen->list && checked && seen->download);
    EXPECT_EQ(*seen->list, (Counters{0, server.statementFor(operator_server::SignedFile::FileList).size}));
    EXPECT_EQ(*checked, (Counters{listed, listed}));
    // A first install asks for archives without their lengths: each counts
    // as its content until its answer tells.
    EXPECT_EQ(*seen->download, (Counters{0, listed}));
    // Last, the single-file archives and the resource archive's content.
    const std::uint64_t unpacked = archived + std::string("{\"dark\":true}").size() + 70000;
    EXPECT_EQ(counters(), (Counters{unpacked, unpacked}));
}

TEST_F(UpdateRunFixture, SecondQuickRunDownloadsNothing) {
    runOnce();
    server.clearRequests();
    log.open(dir / "LauncherLog.txt");
    state.progress.checkMode = CheckMode::Check;
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
    std::string text = logText();
    EXPECT_NE(text.find("] Checking finish.\n"), std::string::npos);
    EXPECT_EQ(text.find("Need download"), std::string::npos);
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.rfind("/game1/", 0), std::string::npos);
}

TEST_F(UpdateRunFixture, SurvivesServerFaultsOnceEach) {
    struct Case {
        const char* name;
        Fault fault;
        const char* logged;
    } cases[] = {
        {"stall mid-part", Fault::stall(100000).only("GET").times(1), "part of file 'data\\maps\\big.bin' failed: "},
        {"reset", Fault::reset(50000).only("GET").times(2), "part of file 'data\\maps\\big.bin' failed: "},
        {"wrong length", Fault::wrongLength(-1000).only("GET").times(1), "part of file 'data\\maps\\big.bin' failed: "},
        {"range ignored", Fault::ignoreRanges().only("GET").times(2), "with the whole file: it does not serve ranges."},
        {"error page", Fault::errorPage(500).only("GET").times(1),
         "part of file 'data\\maps\\big.bin' failed: HTTP 500."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        fs::create_directories(game());
        UpdateEngine fresh{state, log};  // with an empty digest cache
        server.clearFaults();
        server.addFault("/game1/data/maps/big.bin.zip", c.fault);
        UpdateRun(fresh, config(), hooks()).runUpdate();
        expectGameMatchesSource();
        EXPECT_TRUE(fresh.snapshot().downloadedParts.empty());
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
}

TEST_F(UpdateRunFixture, ResumesAcrossLaunchesFetchingOnlyMissingParts) {
    // One part of the big archive gets through, the others stall until the
    // player cancels, however fast the machine is.
    server.addFault("/game1/data/maps/big.bin.zip", Fault::stall(100000).only("GET").after(1));
    std::thread canceller([&] {
        eventually([&] {
            auto parts = engine.snapshot().downloadedParts;
            return std::count_if(parts.begin(), parts.end(),
                                 [](const auto& e) { return e.archiveName == "data/maps/big.bin.zip"; }) >= 1;
        });
        state.stops.cancelTransfers = true;
    });
    EXPECT_EQ(runOnce().result, UpdateResult::Stopped);
    canceller.join();
    engine.saveLocalLists(game());
    std::vector<std::string> written;
    for (const auto& e : engine.snapshot().downloadedParts)
        if (e.archiveName == "data/maps/big.bin.zip") written.push_back("bytes=" + e.range);
    ASSERT_EQ(written.size(), 1U);

    // The next launch. Nothing stalls now: a busy machine must not make a part be fetched twice.
    UpdateEngine next(state, log);
    next.loadLocalLists(game());
    server.clearFaults();
    server.clearRequests();
    UpdateConfig patient = config();
    patient.download.stallLimit = std::chrono::seconds(30);
    UpdateRun(next, patient, hooks()).runUpdate();
    expectGameMatchesSource();
    auto ranges = rangesRequested("/game1/data/maps/big.bin.zip");
    for (const auto& range : written) EXPECT_EQ(std::count(ranges.begin(), ranges.end(), range), 0) << range;
    EXPECT_EQ(ranges.size() + written.size(), 3U);
}

// A file fetched unpacked whose last part arrived is not fetched again after
// an interruption, whether the next run is in this launch (CHECK FILES) or
// in the next one.
TEST_F(UpdateRunFixture, AFinishedUnpackedFileSurvivesAnInterruptedRun) {
    for (bool nextLaunch : {false, true}) {
        SCOPED_TRACE(nextLaunch ? "next launch" : "same launch");
        fs::remove_all(game());
        fs::create_directories(game());
        engine.clearFiles();
        UpdateEngine fresh(state, log);
        UpdateEngine& first = nextLaunch ? fresh : engine;
        server.addFault("/game1/data/maps/big.bin.zip", Fault::stall(100000).only("GET"));
        std::thread canceller([&] {
            eventually([&] {
                auto parts = first.snapshot().downloadedParts;
                return std::any_of(parts.begin(), parts.end(),
                                   [](const auto& e) { return e.archiveName == "Kelvo.exe.part"; });
            });
            state.stops.cancelTransfers = true;
        });
        UpdateRun(first, config(), hooks()).runUpdate();
        canceller.join();
        UpdateEngine next(state, log);
        if (nextLaunch) {
            first.saveLocalLists(game());
            next.loadLocalLists(game());
        }
        server.clearFaults();
        server.clearRequests();
        UpdateRun(nextLaunch ? next : engine, config(), hooks()).runUpdate();
        expectGameMatchesSource();
        EXPECT_TRUE(rangesRequested("/game1/Kelvo.exe").empty());
        EXPECT_FALSE(fs::exists(game() + "Kelvo.exe.part"));
    }
}

// Runs of one launch share the journal's file, each in a generation of its
// own. A crash must not bring back ranges an earlier run wrote into a
// download of the same name and size that a later run writes anew, nor the
// archives it unpacked; an archive still waiting is carried over.
TEST_F(UpdateRunFixture, AfterACrashTheJournalHoldsOnlyWhatIsStillTrue) {
    const std::string big = "data\\maps\\big.bin.part";  // a list name, as the records keep it
    const std::string journalPath = game() + "DownloadedParts.journal";
    published = server.publishGame(source.path(), {{"Kelvo.exe", "data/maps/big.bin"}});
    ASSERT_EQ(runOnce().result, UpdateResult::FolderMatches);  // every range of big.bin.part journalled

    // Same name and size, other bytes: the second run writes big.bin.part anew.
    writeFile(source / "data/maps/big.bin", pattern(5 * 1024 * 1024 + 123, 2));
    writeFile(source / "data/small.bin", "SMALL FILE");
    published = server.publishGame(source.path(), {{"Kelvo.exe", "data/maps/big.bin"}});
    state.progress.checkMode = CheckMode::Check;
    server.addFault("/game1/data/maps/big.bin", Fault::stall(100000).only("GET").after(1));
    std::thread canceller([&] {
        eventually([&] {
            const LocalLists lists = engine.snapshot();
            return !rangesOf(lists.downloadedParts, big).empty() &&
                   std::count(lists.zips.begin(), lists.zips.end(), "data/small.bin.zip") == 1;
        });
        state.stops.cancelTransfers = true;
    });
    runOnce();
    canceller.join();
    const std::set<std::string> kept = rangesOf(engine.snapshot().downloadedParts, big);
    ASSERT_EQ(kept.size(), 1U);

    // A crash now: the next start would read this.
    const JournalEntries journal = readPartsJournal(journalPath, log);
    std::set<std::string> journalled;
    for (const auto& part : journal.parts)
        if (part.name == big) journalled.insert(part.range);
    EXPECT_EQ(journalled, kept);
    EXPECT_EQ(journal.zips, std::vector<std::string>{"data/small.bin.zip"});

    // A third run of the launch, cut short too, then the crash: the archive
    // still waits and the kept range still holds.
    server.clearRequests();
    std::thread again([&] {
        eventually([&] { return !rangesRequested("/game1/data/maps/big.bin").empty(); });
        state.stops.cancelTransfers = true;
    });
    runOnce();
    again.join();
    UpdateEngine next(state, log);
    next.loadLocalLists(game());
    EXPECT_EQ(rangesOf(next.snapshot().downloadedParts, big), kept);
    EXPECT_EQ(next.snapshot().zips, std::vector<std::string>{"data/small.bin.zip"});
}

// A ".part" whose every range is recorded gets no parts: it is checked and
// installed, or, when its bytes are not the listed ones (content replaced
// under the same name since), fetched again whole by the same run.
TEST_F(UpdateRunFixture, AFullyRecordedPartFileIsCheckedAndInstalled) {
    const std::string client = *server.file("/game1/Kelvo.exe");
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact" : "damaged");
        fs::remove_all(game());
        fs::create_directories(game());
        std::string onDisk = client;
        if (!intact) onDisk[0] ^= 1;
        writeFile(game() + "Kelvo.exe.part", onDisk);
        writeFile(game() + "DownloadedParts.txt", "Kelvo.exe.part|0-" + std::to_string(client.size() - 1) + "|" +
                                                      std::to_string(lastWriteTime(game() + "Kelvo.exe.part")) +
                                                      "\r\n");
        UpdateEngine launch(state, log);
        launch.loadLocalLists(game());
        server.clearRequests();
        const UpdateOutcome outcome = UpdateRun(launch, config(), hooks()).runUpdate();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        EXPECT_EQ(rangesRequested("/game1/Kelvo.exe").size(), intact ? 0u : 1u);
        EXPECT_EQ(readFile(game() + "Kelvo.exe"), client);
    }
}

TEST_F(UpdateRunFixture, CancelDuringDownloadEndsTheRunWithoutUnpacking) {
    // The big archive never completes, so the player always cancels during the download.
    server.addFault("/game1/data/maps/big.bin.zip", Fault::stall(100000).only("GET"));
    std::thread canceller([&] {
        eventually(
            [&] { return state.progress.statusKey == StatusKey::DownloadFiles && state.progress.meter.get() > 0; });
        state.handshakes.fullCheckRequested = true;
        state.stops.cancelTransfers = true;
    });
    runOnce();
    canceller.join();
    std::string text = logText();
    EXPECT_NE(text.find("] All threads have shut down.\n"), std::string::npos);
    EXPECT_EQ(text.find("] Unpacking files.\n"), std::string::npos);
    EXPECT_NE(text.find("] Updating finish.\n"), std::string::npos);
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFinish);
    EXPECT_FALSE(state.progress.updateRunActive);
    EXPECT_TRUE(state.handshakes.fullCheckRequested);  // the next run is the player's full check
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe"));
}

TEST_F(UpdateRunFixture, AFileFetchedUnpackedWithTheWrongDigestIsNotInstalled) {
    auto listed = server.file("/game1/Kelvo.exe");
    ASSERT_TRUE(listed.has_value());
    std::string tampered = *listed;
    tampered[0] = 'X';
    server.setFile("/game1/Kelvo.exe", tampered);  // the list still names the old digest
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderDiffers);
    EXPECT_NE(outcome.reason.find("\n  Kelvo.exe (missing)"), std::string::npos) << outcome.reason;
    EXPECT_NE(outcome.reason.find("\n  Kelvo.exe (download rejected)"), std::string::npos) << outcome.reason;
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe"));
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe.part"));
    EXPECT_NE(logText().find("File 'Kelvo.exe' downloaded with the digest "), std::string::npos);

    server.setFile("/game1/Kelvo.exe", *listed);
    state.progress.checkMode = CheckMode::Check;
    runOnce();  // the next quick check fetches it again
    EXPECT_EQ(readFile(game() + "Kelvo.exe"), *listed);
}

// A cache in between serves the old bytes of a file published as it is: the
// download is refused, and the installed file stays playable until its
// successor arrives with the listed digest.
TEST_F(UpdateRunFixture, ARefusedDownloadLeavesTheInstalledFileInPlace) {
    runOnce();
    const std::string installed = readFile(game() + "Kelvo.exe");
    ASSERT_FALSE(installed.empty());
    std::string release = installed;  // of the same size, as a cache's old copy often is
    release.back() ^= 1;
    writeFile(source / "Kelvo.exe", release);
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    const std::string next = *server.file("/game1/Kelvo.exe");
    server.setFile("/game1/Kelvo.exe", installed);  // the stale copy

    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderDiffers);
    EXPECT_NE(outcome.reason.find("\n  Kelvo.exe (download rejected)"), std::string::npos) << outcome.reason;
    EXPECT_EQ(readFile(game() + "Kelvo.exe"), installed);
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe.part"));

    server.setFile("/game1/Kelvo.exe", next);
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    EXPECT_EQ(readFile(game() + "Kelvo.exe"), next);
}

TEST_F(UpdateRunFixture, ANameTooLongForTheFileSystemIsNoFullDisk) {
    // 251 characters fit; with ".part" added the download's name does not.
    const std::string name(251, 'n');
    writeFile(source / name, "long");
    published = server.publishGame(source.path(), {{"Kelvo.exe", name}});
    EXPECT_NE(runOnce().result, UpdateResult::NoDiskSpace);
    EXPECT_EQ(diskSpaceAsked, 0);
    EXPECT_NE(logText().find("': its name is too long for the file system."), std::string::npos);
    EXPECT_EQ(readFile(game() + "data/small.bin"), "small file");  // the rest is installed
}

// A name that just fits the file system is installed from its archive, whose
// entry is written under a shorter scratch name before it takes its own.
TEST_F(UpdateRunFixture, ANameThatJustFitsIsUnpackedAndInstalled) {
    const std::string name = "data/" + std::string(250, 'n');  // 250 + ".zip" fits; + ".unpacking" would not
    writeFile(source / name, "long");
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    EXPECT_EQ(readFile(game() + name), "long");
}

TEST_F(UpdateRunFixture, AnInterruptedUnpackedFileNeverPassesTheQuickCheck) {
    server.addFault("/game1/data/maps/big.bin.zip", Fault::rateLimit(1));
    server.addFault("/game1/Kelvo.exe", Fault::stall(5).only("GET"));
    std::thread canceller([&] {
        eventually([&] { return !rangesRequested("/game1/Kelvo.exe").empty(); });  // its transfer has begun
        state.stops.cancelTransfers = true;
    });
    runOnce();
    canceller.join();
    EXPECT_FALSE(fs::exists(game() + "Kelvo.exe"));

    server.clearFaults();
    state.progress.checkMode = CheckMode::Check;
    runOnce();
    expectGameMatchesSource();
}

TEST_F(UpdateRunFixture, RunningGameIsClosedFirstOrTheRunStops) {
    clients = 2;
    closeGameAnswers = {true, true};
    runOnce();
    EXPECT_EQ(closeGameAsked, 2);
    expectGameMatchesSource();

    fs::remove_all(game());
    fs::create_directories(game());
    clients = 1;
    closeGameAnswers = {false};
    server.clearRequests();
    EXPECT_EQ(runOnce().result, UpdateResult::StoppedByAnswer);
    EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadFinish);
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_TRUE(engine.files().empty());
    EXPECT_TRUE(rangesRequested("/game1/data/small.bin.zip").empty());
}

TEST_F(UpdateRunFixture, MaintenanceAfterTheCheckEndsTheProgramBeforeDownloading) {
    server.setMaintenance(true);
    EXPECT_EQ(runOnce().result, UpdateResult::Maintenance);
    std::string text = logText();
    EXPECT_NE(text.find("Need download"), std::string::npos);
    EXPECT_EQ(text.find("Splitting files into parts."), std::string::npos);
}

TEST_F(UpdateRunFixture, UnreachableListEndsWithCheckFinishAndTouchesNothing) {
    server.addFault("/filelist.dat", Fault::reset(0));
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::NoFileList);
    EXPECT_EQ(outcome.reason, "No file list could be fetched from " + server.baseUrl() + ".");
    EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
    EXPECT_TRUE(state.progress.playEnabled);
    EXPECT_FALSE(state.progress.updateRunActive);
    EXPECT_TRUE(fs::is_empty(game()));
}

// A release republished under the same game version: the quick check
// fetches what the digest cache says the new list changed, and only that.
TEST_F(UpdateRunFixture, AQuickRunFetchesWhatANewListChangedAndNothingElse) {
    runOnce();
    writeFile(source / "data/small.bin", "SMALL FILE");  // same size
    writeFile(source / "Kelvo.exe", "#!/bin/sh\necho patched\n");
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    state.progress.checkMode = CheckMode::Check;
    server.clearRequests();
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    std::set<std::string> fetched;
    for (const auto& request : server.requests())
        if (request.path.rfind("/game1/", 0) == 0) fetched.insert(request.path);
    EXPECT_EQ(fetched, (std::set<std::string>{"/game1/Kelvo.exe", "/game1/data/small.bin.zip"}));

    // A file the cache knows nothing of keeps the presence rule.
    engine.saveLocalLists(game());
    writeFile(game() + "GameFileList.txt", "");
    UpdateEngine forgetful(state, log);
    forgetful.loadLocalLists(game());
    writeFile(game() + "data/maps/two.bin", "changed behind the launcher's back");
    server.clearRequests();
    EXPECT_EQ(UpdateRun(forgetful, config(), hooks()).runUpdate().result, UpdateResult::FolderMatches);
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.rfind("/game1/", 0), std::string::npos);
}

// An empty file published as it is has no part to fetch; it is installed all the same.
TEST_F(UpdateRunFixture, AnEmptyFilePublishedAsItIsIsInstalled) {
    published = server.publishGame(source.path(), {{"Kelvo.exe", "data/empty.bin"}});
    const UpdateOutcome outcome = runOnce();
    EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    EXPECT_TRUE(fs::exists(game() + "data/empty.bin"));
    EXPECT_FALSE(fs::exists(game() + "data/empty.bin.part"));
}

// Without list-public-key, plain http from another computer could carry any
// list; the run says so with its remedies, touches nothing and leaves PLAY on.
TEST_F(UpdateRunFixture, AnUnsignedListOverPlainHttpFromAnotherComputerIsRefused) {
    server.setFileList("Kelvo.exe|" + std::string(32, '0') + "|4\n../../outside.bin|" + std::string(32, '0') + "|4\n");
    UpdateConfig unsignedHooks = config();
    unsignedHooks.listSource.listPublicKey.clear();
    unsignedHooks.listSource.isLoopback = [](const std::string&) { return false; };
    for (int run = 0; run < 2; ++run) {
        UpdateRun(engine, unsignedHooks, hooks()).runUpdate();
        EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
        EXPECT_TRUE(state.progress.playEnabled);
        EXPECT_FALSE(state.progress.updateRunActive);
    }
    EXPECT_TRUE(fs::is_empty(game()));
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/filelist.dat");
    const std::string text = logText();
    const std::string said = "] The file list of " + server.baseUrl() + " is not taken: it is not signed";
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find(said), text.rfind(said));
    EXPECT_NE(text.find("Set list-public-key to the operator's list key, or use an https download-base-url."),
              std::string::npos);
    EXPECT_NE(text.find("] Request file list failed!"), std::string::npos);
}

namespace {

// The game folder on a small file system of its own, to fill it up.
struct FullDiskFixture : UpdateRunFixture {
    bool mounted = false;
    void SetUp() override {
        UpdateRunFixture::SetUp();
        mounted = std::system(("mount -t tmpfs -o size=3m tmpfs '" + game() + "' 2>/dev/null").c_str()) == 0;
        if (!mounted) GTEST_SKIP() << "cannot mount a small file system here";
    }
    void TearDown() override {
        if (mounted) std::system(("umount '" + game() + "'").c_str());
    }
};

}  // namespace

TEST_F(FullDiskFixture, NoSpaceAnsweredCancelEndsTheProgram) {
    diskSpaceAnswers = {false};
    EXPECT_EQ(runOnce().result, UpdateResult::NoDiskSpace);
    EXPECT_EQ(diskSpaceAsked, 1);
    EXPECT_NE(logText().find("] Allocate disk space error: 28\n"), std::string::npos);
}

TEST_F(FullDiskFixture, NoSpaceAnsweredOkTriesAgainOnceThereIsRoom) {
    diskSpaceAnswers = {true};
    onDiskSpaceQuestion = [this] { std::system(("mount -o remount,size=64m '" + game() + "'").c_str()); };
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    EXPECT_EQ(diskSpaceAsked, 1);
    expectGameMatchesSource();
}

// A small game behind a low download rate limit: the transfers wait in
// turn for longer than the stall limit, which must not count as stalls.
struct RateLimitedRunFixture : UpdateRunFixture {
    void writeSourceGame() override {
        writeFile(source / "Kelvo.exe", "#!/bin/sh\necho client\n");
        writeFile(source / "data/a.bin", pattern(150 * 1024, 3));
        writeFile(source / "data/b.bin", pattern(150 * 1024, 4));
    }
};

TEST_F(RateLimitedRunFixture, WaitingForTheRateIsNoStall) {
    UpdateConfig limited = config();
    limited.download.maxBytesPerSecond = 64 * 1024;
    ASSERT_LT(limited.download.stallLimit, std::chrono::seconds(1));
    UpdateRun(engine, limited, hooks()).runUpdate();
    expectGameMatchesSource();
    EXPECT_EQ(logText().find("' failed: "), std::string::npos) << logText();
}

// A mirror beside the download server: parts come from both; a mirror that
// fails is passed over, and one that serves other bytes installs nothing: it
// is named, set aside, and the files it damaged come from the download server.
TEST_F(UpdateRunFixture, PartsComeFromTheMirrorTooAndItCannotChangeWhatIsInstalled) {
    auto changeEveryFile = [&](operator_server::OperatorServer& mirror,
                               const std::function<void(std::string&)>& change) {
        for (const auto& file : published) {
            std::string bytes = *server.file(file.urlPath);
            change(bytes);
            mirror.setFile(file.urlPath, bytes);
        }
    };
    struct Case {
        const char* name;
        std::function<void(operator_server::OperatorServer&)> arrange;
        std::optional<bool> setAside;  // the mirror is found out; nullopt: it may be
    } cases[] = {
        {"both serve", [](operator_server::OperatorServer&) {}, false},
        {"the mirror fails every transfer",
         [](operator_server::OperatorServer& mirror) { mirror.addFault("/game1/*", Fault::reset(100).only("GET")); },
         false},
        {"the mirror serves other bytes",
         [&](operator_server::OperatorServer& mirror) {
             // Every part it sends is wrong, wherever the part lies.
             changeEveryFile(mirror, [](std::string& bytes) {
                 for (std::size_t at = bytes.size() / 2 % 4096; at < bytes.size(); at += 4096) bytes[at] ^= 1;
             });
         },
         true},
        {"the mirror serves files of other lengths",
         [&](operator_server::OperatorServer& mirror) {
             changeEveryFile(mirror, [](std::string& bytes) { bytes += "tail"; });
         },
         // Its parts fail for their length; an archive fetched from it alone
         // still unpacks the listed file, as zip readers skip what follows.
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        fs::create_directories(game());
        UpdateEngine launch(state, log);
        operator_server::OperatorServer mirror;
        mirror.start();
        for (const auto& file : published) mirror.setFile(file.urlPath, *server.file(file.urlPath));
        c.arrange(mirror);
        server.clearRequests();
        UpdateConfig withMirror = config();
        withMirror.download.mirrors = {mirror.baseUrl()};
        EXPECT_EQ(UpdateRun(launch, withMirror, hooks()).runUpdate().result, UpdateResult::FolderMatches);
        std::size_t fromMirror = 0;
        for (const auto& request : mirror.requests()) fromMirror += request.method == "GET";
        EXPECT_GT(fromMirror, 0U);
        expectGameMatchesSource();
        const bool setAside = logText().find("The mirror " + mirror.baseUrl() +
                                             " sent bytes that are not the listed files; it is set aside for the rest "
                                             "of this run.") != std::string::npos;
        if (c.setAside) {
            EXPECT_EQ(setAside, *c.setAside) << logText();
        }
    }
}

// Downloads begun by an earlier launch need their archives' lengths before
// the first part: they are asked many at once, not one round trip after
// another. With every answer held back, ten questions are out.
TEST_F(UpdateRunFixture, LengthsOfBegunArchivesAreAskedTenAtATime) {
    for (int i = 0; i < 2 * kSizeQueryThreads; ++i)
        writeFile(source / ("data/many/file" + std::to_string(i) + ".bin"), pattern(1000, i));
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    for (const auto& file : published)
        if (!file.archive.empty()) engine.recordPart(file.archive, ByteRange::ofLength(0, 100));
    server.addFault("/game1/*", Fault::hang().only("HEAD"));
    auto heads = [&] {
        int n = 0;
        for (const auto& request : server.requests()) n += request.method == "HEAD";
        return n;
    };
    std::thread run([&] { runOnce(); });
    EXPECT_TRUE(eventually([&] { return heads() >= kSizeQueryThreads; }));
    state.stops.cancelTransfers = true;
    run.join();
    EXPECT_EQ(heads(), kSizeQueryThreads);  // all held, so no thread asked a second
}

// A first install asks no archive's length: the answer to its first part
// tells it, and the rest of a large archive follows from that answer.
TEST_F(UpdateRunFixture, AFirstInstallLearnsArchiveLengthsFromTheirFirstParts) {
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    std::map<std::string, std::vector<std::string>> ranges;
    for (const auto& request : server.requests()) {
        EXPECT_NE(request.method, "HEAD") << request.path;
        if (request.method == "GET" && request.path.rfind("/game1/", 0) == 0)
            ranges[request.path].push_back(request.range);
    }
    for (const auto& file : published) {
        SCOPED_TRACE(file.name);
        std::vector<std::string> asked = ranges[file.urlPath];
        std::sort(asked.begin(), asked.end());
        const std::uint64_t length = server.file(file.urlPath)->size();
        std::vector<std::string> expected;
        for (std::uint64_t first = 0; first < std::max<std::uint64_t>(length, 1); first += kPartSize) {
            // The first part of an archive is asked whole, whatever its length.
            const std::uint64_t last =
                file.archive.empty() || first > 0 ? std::min(length, first + kPartSize) - 1 : kPartSize - 1;
            expected.push_back("bytes=" + std::to_string(first) + "-" + std::to_string(last));
        }
        if (length == 0) expected.clear();
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(asked, expected);
    }
}

// A download begun under a name the list no longer downloads (an archive of
// a version since replaced, a fallback's archive) is removed with its
// records; one the list still names is kept for resuming.
TEST_F(UpdateRunFixture, ADownloadTheListNoLongerNamesLeavesNothingBehind) {
    ASSERT_EQ(runOnce().result, UpdateResult::FolderMatches);
    const std::string stale = "data/maps/big.bin.0123456789abcdef.zip";
    writeFile(game() + stale, pattern(2 * 1024 * 1024, 4));
    engine.recordPart(stale, ByteRange::ofLength(0, 2 * 1024 * 1024));
    writeFile(source / "data/maps/two.bin", pattern(2 * 1024 * 1024, 5));
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    const std::string listed = "data/maps/two.bin.zip";
    // Begun, not finished: its first part is on disk.
    const std::string archive = *server.file("/game1/" + listed);
    writeFile(game() + listed, archive.substr(0, 2 * 1024 * 1024));
    engine.recordPart(listed, ByteRange::ofLength(0, 2 * 1024 * 1024));

    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_FALSE(fs::exists(game() + stale));
    EXPECT_FALSE(engine.hasRecordedParts(stale));
    EXPECT_NE(logText().find("Download '" + stale + "' is not needed by the file list any more"), std::string::npos);
    EXPECT_EQ(logText().find("Download '" + listed + "' is not needed"), std::string::npos);
}

// The disk fills up while parts are written: a part that landed partly is
// written again at its place, the player is asked once for the stall, and
// the file installed is byte for byte the listed one.
TEST_F(UpdateRunFixture, AFullDiskWhilePartsAreWrittenAsksOnceAndInstallsTheListedBytes) {
    diskSpaceAnswers = {true};
    FillingDisk disk("big.bin.zip", {100000, 0, 0});
    const UpdateOutcome outcome = runOnce();
    ASSERT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    EXPECT_EQ(diskSpaceAsked, 1);
    EXPECT_GE(disk.calls(), 3U);
}
