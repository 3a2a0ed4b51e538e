#include "platform/unique_fd.h"
#include "tests/support/eventually.h"
#include "tests/update/update_run_fixture.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <vector>

using operator_server::Fault;
using operator_server::LoggedRequest;
namespace fs = std::filesystem;

namespace {

// A game of one small file fetched as it is, so that every answer on its
// path is the only thing that moves the meter.
struct OneFileFixture : UpdateRunFixture {
    static constexpr const char* kPath = "/game1/Kelvo.exe";
    void writeSourceGame() override { writeFile(source / "Kelvo.exe", pattern(300000, 9)); }

    std::size_t gets(const std::string& path) const { return rangesRequested(path).size(); }
};

// Watches the run from the side: the highest meter between the first GET of
// the file and the GET that is answered properly, and whether any thread
// was ever waiting for the server.
class RunWatcher {
public:
    RunWatcher(OneFileFixture& fixture, std::size_t goodRequest) {
        fixture.server.setRequestObserver([this, goodRequest](const LoggedRequest& request) {
            if (request.path != OneFileFixture::kPath || request.method != "GET") return;
            const std::size_t seen = ++gets_;
            if (seen == 1) firstSeen_ = true;
            if (seen == goodRequest) goodSent_ = true;
        });
        thread_ = std::thread([this, &fixture] {
            while (!done_) {
                const bool first = firstSeen_;
                const std::uint64_t meter = fixture.state.progress.meter.get();
                if (first && !goodSent_) peakBeforeGood_ = std::max<std::uint64_t>(peakBeforeGood_, meter);
                if (fixture.state.progress.serverWaits > 0) sawServerWait_ = true;
                std::this_thread::yield();
            }
        });
    }
    ~RunWatcher() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t peakBeforeGood() const { return peakBeforeGood_; }
    bool sawServerWait() const { return sawServerWait_; }

private:
    std::atomic<std::size_t> gets_{0};
    std::atomic<bool> firstSeen_{false}, goodSent_{false}, done_{false}, sawServerWait_{false};
    std::atomic<std::uint64_t> peakBeforeGood_{0};
    std::thread thread_;
};

}  // namespace

// An error page is no part: it is never written, never counted, and the
// log names its status.
TEST_F(OneFileFixture, ErrorPagesNeverReachTheFileOrTheMeter) {
    for (int status : {500, 502, 403, 429, 503, 416}) {
        SCOPED_TRACE(status);
        startCase();
        UpdateEngine launch{state, log};
        server.addFault(kPath, Fault::errorPage(status).only("GET").times(2));
        RunWatcher watcher(*this, 3);
        EXPECT_EQ(UpdateRun(launch, config(), hooks()).runUpdate().result, UpdateResult::FolderMatches);
        watcher.stop();
        server.setRequestObserver({});
        expectGameMatchesSource();
        EXPECT_EQ(watcher.peakBeforeGood(), 0U);
        EXPECT_EQ(gets(kPath), 3U);
        EXPECT_NE(logText().find(": part of file 'Kelvo.exe' failed: HTTP " + std::to_string(status) + ".\n"),
                  std::string::npos);
    }
}

// A busy server's Retry-After, in seconds or as a date, is waited out, within
// the launcher's bound, and the waiting is no stall.
TEST_F(OneFileFixture, ABusyServerIsAskedAgainAfterTheWaitItNamed) {
    struct Case {
        const char* name;
        int status;
        std::string retryAfter;
        std::chrono::seconds bound;
        const char* logged;
    } cases[] = {
        {"seconds", 429, "1", std::chrono::seconds(60), "The server asked to wait 1 s (HTTP 429)."},
        {"a date", 503, "Fri, 01 Jan 2100 00:00:00 GMT", std::chrono::seconds(1),
         "The server asked to wait 1 s (HTTP 503)."},
        {"beyond the bound", 429, "86400", std::chrono::seconds(1), "The server asked to wait 1 s (HTTP 429)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        UpdateEngine launch{state, log};
        server.addFault(kPath, Fault::errorPage(c.status).retryAfterHeader(c.retryAfter).only("GET").times(1));
        UpdateConfig bounded = config();
        bounded.download.longestServerWait = c.bound;
        RunWatcher watcher(*this, 2);
        EXPECT_EQ(UpdateRun(launch, bounded, hooks()).runUpdate().result, UpdateResult::FolderMatches);
        watcher.stop();
        server.setRequestObserver({});
        expectGameMatchesSource();
        EXPECT_EQ(gets(kPath), 2U);
        EXPECT_TRUE(watcher.sawServerWait());
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
}

// A mirror that asks to wait is left alone for the wait, and the download
// server carries its parts meanwhile: nobody waits.
TEST_F(OneFileFixture, ABusyMirrorNeverHoldsTheRunWhileTheDownloadServerServes) {
    operator_server::OperatorServer mirror;
    mirror.start();
    mirror.addFault(kPath, Fault::errorPage(429).retryAfterHeader("999999").only("GET"));
    UpdateConfig withMirror = config();
    withMirror.download.mirrors = {mirror.baseUrl()};
    // The mirror answers first, however fast the download server is.
    server.addFault(kPath, Fault::errorPage(503).only("GET").times(1));
    RunWatcher watcher(*this, 2);
    EXPECT_EQ(UpdateRun(engine, withMirror, hooks()).runUpdate().result, UpdateResult::FolderMatches);
    watcher.stop();
    server.setRequestObserver({});
    expectGameMatchesSource();
    EXPECT_FALSE(watcher.sawServerWait());
    // Asked once, whichever server came first, and left alone after its answer.
    std::size_t askedOfMirror = 0;
    for (const auto& request : mirror.requests()) askedOfMirror += request.method == "GET" && request.path == kPath;
    EXPECT_EQ(askedOfMirror, 1U);
    EXPECT_NE(logText().find(mirror.baseUrl() +
                             " asked to wait 60 s (HTTP 429); the other servers carry its parts meanwhile."),
              std::string::npos)
        << logText();
}

TEST_F(OneFileFixture, AStopCutsTheWaitForABusyServerShort) {
    server.addFault(kPath, Fault::errorPage(503).retryAfterHeader("3600").only("GET"));
    UpdateOutcome outcome;
    std::thread run([&] { outcome = runOnce(); });
    ASSERT_TRUE(eventually([&] { return state.progress.serverWaits > 0; }, std::chrono::seconds(30)));
    engine.runStop().request(StopCause::Requested);
    run.join();
    EXPECT_EQ(outcome.result, UpdateResult::Stopped);
    EXPECT_EQ(state.progress.serverWaits, 0);
    EXPECT_EQ(gets(kPath), 1U);
}

// A server that trickles is left for one that sends: alone, its transfer is
// ended and the part asked again; beside a mirror, the part is asked of the
// mirror as well, the first to arrive is stored and the other transfer ended.
TEST_F(OneFileFixture, ATricklingTransferIsEndedOrOvertakenByAnotherServer) {
    struct Case {
        const char* name;
        bool mirror;
        Fault fault;
        const char* logged;
    } cases[] = {
        {"one server", false, Fault::rateLimit(20 * 1024).only("GET").times(1),
         ": part of file 'Kelvo.exe' failed: slower than 204800 bytes a second"},
        {"a mirror beside it", true, Fault::rateLimit(20 * 1024).only("GET"),
         " arrived first from the other server; this transfer is ended."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        UpdateEngine launch{state, log};
        server.addFault(kPath, c.fault);
        operator_server::OperatorServer mirror;
        mirror.start();
        mirror.setFile(kPath, *server.file(kPath));
        UpdateConfig watched = config();
        watched.download.slowWindow = std::chrono::milliseconds(200);
        watched.download.slowFloor = 200 * 1024;
        if (c.mirror) watched.download.mirrors = {mirror.baseUrl()};
        EXPECT_EQ(UpdateRun(launch, watched, hooks()).runUpdate().result, UpdateResult::FolderMatches);
        expectGameMatchesSource();
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        std::size_t fromMirror = 0;
        for (const auto& request : mirror.requests()) fromMirror += request.method == "GET" && request.path == kPath;
        if (c.mirror) {
            EXPECT_NE(logText().find("Part of file 'Kelvo.exe' range: 0-299999 crawls on " + server.baseUrl() +
                                     "; it is asked of another server as well."),
                      std::string::npos);
            EXPECT_EQ(fromMirror, 1U);
            EXPECT_EQ(gets(kPath), 1U);  // never asked again of the server that crawled
        } else {
            EXPECT_EQ(gets(kPath), 2U);
        }
    }
}

namespace {

// Several files of one part each and one of several parts, on a server that
// may answer ranges with whole files.
struct NoRangesFixture : UpdateRunFixture {
    void writeSourceGame() override {
        writeFile(source / "Kelvo.exe", "#!/bin/sh\necho client\n");
        writeFile(source / "data/small.bin", pattern(40000, 2));
        writeFile(source / "data/maps/big.bin", pattern(5 * 1024 * 1024 + 123, 3));
    }

    // GETs per path: those that asked for a range, and those that asked for the whole file.
    std::map<std::string, std::pair<int, int>> getsByPath() const {
        std::map<std::string, std::pair<int, int>> counted;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.path.rfind("/game1/", 0) == 0)
                ++(request.range.empty() ? counted[request.path].second : counted[request.path].first);
        return counted;
    }
};

}  // namespace

// A server that answers ranges with the whole file is found out at once:
// each file comes whole in one transfer, or, above the size that may come in
// one piece, not at all, with the reason in the log; never a loop.
TEST_F(NoRangesFixture, AServerIgnoringRangesSendsEachFileWholeOnceOrNotAtAll) {
    struct Case {
        const char* name;
        std::uint64_t wholeFileLimit;
        UpdateResult result;
    } cases[] = {
        {"every file small enough", 64ULL << 20, UpdateResult::FolderMatches},
        {"one file too large", 1ULL << 20, UpdateResult::FolderDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        UpdateEngine launch{state, log};
        server.addFault("/game1/*", Fault::ignoreRanges().only("GET"));
        UpdateConfig limited = config();
        limited.download.wholeFileLimit = c.wholeFileLimit;
        EXPECT_EQ(UpdateRun(launch, limited, hooks()).runUpdate().result, c.result);
        const auto counted = getsByPath();
        const std::string big = "/game1/data/maps/big.bin.zip";
        for (const auto& [path, count] : counted) {
            SCOPED_TRACE(path);
            EXPECT_LE(count.first, path == big ? 3 : 1);  // at most each part once
            EXPECT_EQ(count.second, path == big && c.result != UpdateResult::FolderMatches ? 0 : 1);
        }
        if (c.result == UpdateResult::FolderMatches) {
            expectGameMatchesSource();
        } else {
            EXPECT_FALSE(fs::exists(game() + "data/maps/big.bin"));
            EXPECT_TRUE(fs::exists(game() + "data/small.bin"));
            EXPECT_NE(logText().find("' is not fetched: " + server.baseUrl() + " does not serve byte ranges, and at "),
                      std::string::npos)
                << logText();
        }
    }
}

namespace {

// Many small files: many transfers over few connections.
struct ManySmallFilesFixture : UpdateRunFixture {
    static constexpr int kFiles = 80;
    void writeSourceGame() override {
        writeFile(source / "Kelvo.exe", "#!/bin/sh\necho client\n");
        for (int i = 0; i < kFiles; ++i) writeFile(source / ("data/f" + std::to_string(i) + ".bin"), pattern(3000, i));
    }
};

}  // namespace

// The start spacing is for new connections: a transfer a kept connection
// carries does not wait for it.
TEST_F(ManySmallFilesFixture, OnlyTransfersThatOpenAConnectionAreSpaced) {
    UpdateConfig spaced = config();
    spaced.download.startSpacing = std::chrono::milliseconds(200);
    EXPECT_EQ(UpdateRun(engine, spaced, hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    std::size_t gets = 0;
    std::set<std::uint64_t> connections;
    for (const auto& request : server.requests()) {
        if (request.method != "GET" || request.path.rfind("/game1/", 0) != 0) continue;
        ++gets;
        connections.insert(request.connection);
    }
    ASSERT_GE(gets, std::size_t{kFiles});
    EXPECT_LE(connections.size(), static_cast<std::size_t>(DownloadOptions{}.connectionsPerServer));
    const std::string text = logText();
    const std::string said = "Transfers that opened a connection waited ";
    const auto at = text.find(said);
    ASSERT_NE(at, std::string::npos);
    const int waited = std::stoi(text.substr(at + said.size()));
    EXPECT_GE(waited, 1);
    EXPECT_LE(static_cast<std::size_t>(waited), connections.size());
}

namespace {

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace

// With the process's descriptors nearly used up once the download begins,
// creating files fails with EMFILE: that is no full disk. The journal gives
// back the descriptors it holds and the file is created again after a pause.
TEST_F(ManySmallFilesFixture, RunningOutOfDescriptorsIsNoFullDisk) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    std::atomic<bool> lowered{false};
    // What the launcher's download would not use up on its own: the test
    // holds all but two of the descriptors left until the launcher says it
    // ran out, so its file creation meets the limit whatever else runs.
    std::vector<UniqueFd> fillers;
    std::mutex fillersLock;
    server.setRequestObserver([&](const LoggedRequest& request) {
        if (request.method != "GET" || request.path.rfind("/game1/", 0) != 0 || lowered.exchange(true)) return;
        rlimit tight = before;
        tight.rlim_cur = openDescriptors() + 40;
        setrlimit(RLIMIT_NOFILE, &tight);
        std::lock_guard lock(fillersLock);
        while (openDescriptors() + 2 < tight.rlim_cur) {
            UniqueFd filler(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!filler) break;
            fillers.push_back(std::move(filler));
        }
    });
    std::atomic<bool> over{false};
    std::thread releaser([&] {
        eventually([&] { return over || logText().find("limit of open files is reached") != std::string::npos; },
                   std::chrono::seconds(30));
        std::lock_guard lock(fillersLock);
        fillers.clear();
    });
    UpdateConfig held = config();
    held.download.journalInterval = std::chrono::hours(1);  // the journal holds a descriptor per file until then
    held.download.descriptorWait = std::chrono::milliseconds(20);
    // The download's own files meet the limit, not an archive unpacked beside it.
    held.unpackThreads = 0;
    const UpdateResult result = UpdateRun(engine, held, hooks()).runUpdate().result;
    over = true;
    releaser.join();
    setrlimit(RLIMIT_NOFILE, &before);
    server.setRequestObserver({});
    EXPECT_TRUE(lowered);
    EXPECT_EQ(result, UpdateResult::FolderMatches);
    EXPECT_EQ(diskSpaceAsked, 0);
    expectGameMatchesSource();
    const std::string text = logText();
    EXPECT_NE(text.find("': the launcher's limit of open files is reached; waiting for descriptors to be released."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Allocate disk space error"), std::string::npos);
}

// A mirror that names an archive a length no archive of its file has is left
// out of the run, and the download server, which serves it, is asked: only
// the download server's word leaves a file out.
TEST_F(UpdateRunFixture, AMirrorThatLiesAboutALengthLeavesNoFileOut) {
    const std::string path = "/game1/data/maps/big.bin.zip";
    operator_server::OperatorServer mirror;
    mirror.start();
    mirror.publishGame(source.path(), {{"Kelvo.exe"}});
    mirror.addFault(path, Fault::wrongTotal(std::int64_t{1} << 40).only("GET"));
    // The mirror is asked, whichever server the first part went to.
    server.addFault(path, Fault::errorPage(503).only("GET").times(1));
    UpdateConfig withMirror = config();
    withMirror.download.mirrors = {mirror.baseUrl()};
    EXPECT_EQ(UpdateRun(engine, withMirror, hooks()).runUpdate().result, UpdateResult::FolderMatches) << logText();
    expectGameMatchesSource();
    EXPECT_NE(logText().find("File 'data\\maps\\big.bin' request zip size error on " + mirror.baseUrl()),
              std::string::npos)
        << logText();
    std::size_t askedOfMirror = 0;
    for (const auto& request : mirror.requests()) askedOfMirror += request.method == "GET" && request.path == path;
    EXPECT_EQ(askedOfMirror, 1U);
}
