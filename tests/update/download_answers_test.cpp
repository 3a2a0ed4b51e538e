#include "core/progress_sampler.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_transport.h"
#include "tests/support/temp_folder.h"
#include "update/download/part_download.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <time.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "http://127.0.0.1:1";
const std::string kMirror = "http://127.0.0.1:2";

// Bytes that tell every offset from another.
std::string pattern(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Two bodies alike; when not, where they part, rather than megabytes of bytes.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return testing::AssertionFailure() << actual.size() << " bytes, not " << expected.size()
                                       << "; they differ from byte " << at;
}

// A download phase against servers the fake transport plays: each serves
// the published bytes unless the test's fault answers first. A case of a
// table starts afresh: its own game folder, records, log and counts.
struct FakeServerFixture : testing::Test {
    LauncherState state;
    LauncherLog log;
    DownloadOptions options;
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<UpdateEngine> engine;
    std::map<std::string, std::string> published;  // path on every server -> bytes
    // The answer to the nth request (from 0) of its path on that server, or
    // nothing for the published bytes. Runs on the download's loop.
    using Fault = std::function<std::optional<FakeAnswer>(const std::string& base, const FetchRequest&, int nth)>;
    Fault fault;
    std::mutex askedLock;
    std::map<std::string, int> asked;
    FakeTransport fake{[this](const FetchRequest& fetch) { return answer(fetch); }};
    std::size_t before = 0;  // requests of the cases before

    void SetUp() override {
        log.setEchoToStdout(false);
        // No start waits for the spacing, so every free slot fills at once
        // and which server a part goes to follows from the order alone.
        options.startSpacing = 0ms;
        options.stallLimit = 5s;
        options.firstRetryDelay = 1ms;
        options.longestRetryDelay = 10ms;
        startCase();
    }

    void startCase() {
        engine.reset();
        folder = std::make_unique<TempFolder>();
        std::filesystem::create_directories(game());
        log.open(*folder / "LauncherLog.txt");
        engine = std::make_unique<UpdateEngine>(state, log);
        published.clear();
        fault = {};
        {
            std::lock_guard lock(askedLock);
            asked.clear();
        }
        before = fake.requests().size();
    }

    std::string game() const { return *folder / "game/"; }

    FakeAnswer answer(const FetchRequest& fetch) {
        const std::string base = urlBase(fetch.url), path = urlPath(fetch.url);
        int nth = 0;
        {
            std::lock_guard lock(askedLock);
            nth = asked[base + path]++;
        }
        if (fault)
            if (auto faulty = fault(base, fetch, nth)) return *faulty;
        auto at = published.find(path);
        return at == published.end() ? statusOnly(404) : servedFrom(at->second, fetch);
    }

    FileRecord& add(const std::string& name, std::string bytes, FetchFrom from = FetchFrom::Archive) {
        auto record = std::make_unique<FileRecord>();
        record->name = name;
        record->archiveName = from == FetchFrom::Archive ? name + ".zip" : name;
        record->from = from;
        record->md5 = "0123456789abcdef0123456789abcdef";
        record->size = record->plan.length = bytes.size();
        published["/game1/" + record->archiveName] = std::move(bytes);
        return engine->addFile(std::move(record));
    }
    // An archive asked for from its start without its length.
    FileRecord& addUnmeasured(const std::string& name, std::uint64_t contentSize, std::string bytes) {
        FileRecord& record = add(name, std::move(bytes));
        record.size = contentSize;
        record.plan.length = 0;
        record.plan.lengthFromFirstPart = true;
        return record;
    }

    DownloadInputs inputs() {
        return {.records = *engine,
                .gameFolder = game(),
                .downloadBase = kMain,
                .options = options,
                .stop = engine->runStop(),
                .progress = state.progress,
                .log = log,
                .transport = fake,
                .confirmDiskSpace = {},
                .fileDownloaded = {}};
    }

    // Plans the parts and starts the phase's counters as a run does.
    void plan(PartDownload& download) {
        const std::uint64_t already = download.planParts();
        std::uint64_t bytes = 0;
        for (const auto& record : engine->files()) bytes += bytesToFetch(*record);
        startProgressPhase(state, already, bytes);
    }

    // The download's run on a thread of its own, so that a run that never
    // ends fails the test instead of holding it: its held transfers are let
    // go and it is stopped.
    class RunningDownload {
    public:
        RunningDownload(FakeServerFixture& fixture, PartDownload& download)
            : fixture_(fixture), thread_([this, &download] {
                  const auto from = threadTime();
                  download.run();
                  busy_ = threadTime() - from;
                  done_ = true;
              }) {}
        ~RunningDownload() { finish(); }
        bool done() const { return done_; }
        // The processor time the run took, once it is over.
        std::chrono::nanoseconds busy() const { return busy_; }
        void finish() {
            if (!thread_.joinable()) return;
            if (!eventually([this] { return done_.load(); }, 60s)) {
                ADD_FAILURE() << "the download did not end";
                fixture_.engine->runStop().request(StopCause::Requested);
                fixture_.fake.releaseHeld();
            }
            thread_.join();
        }

    private:
        static std::chrono::nanoseconds threadTime() {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        }

        FakeServerFixture& fixture_;
        std::chrono::nanoseconds busy_{0};
        std::atomic<bool> done_{false};
        std::thread thread_;
    };

    // The phase's meter and total once it is over.
    std::pair<std::uint64_t, std::uint64_t> runPhase() {
        PartDownload download(inputs());
        plan(download);
        RunningDownload(*this, download).finish();
        return {state.progress.meter.get(), state.progress.total.load()};
    }

    // This case's requests.
    std::vector<SeenRequest> requests() const {
        auto all = fake.requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
    std::vector<SeenRequest> requestsOf(const std::string& base) const {
        std::vector<SeenRequest> of;
        for (auto& seen : requests())
            if (urlBase(seen.fetch.url) == base) of.push_back(seen);
        return of;
    }

    std::string downloaded(const FileRecord& record) const { return readFile(game() + downloadName(record)); }
    std::string logText() {
        log.flush();
        return readFile(*folder / "LauncherLog.txt");
    }
    bool logged(const std::string& line) { return logText().find(line) != std::string::npos; }
};

// The first answers of a path, then nothing: the published bytes.
FakeServerFixture::Fault firstAnswers(std::vector<FakeAnswer> answers) {
    return [answers](const std::string&, const FetchRequest&, int nth) {
        return nth < static_cast<int>(answers.size()) ? std::optional(answers[static_cast<std::size_t>(nth)])
                                                      : std::nullopt;
    };
}

FakeAnswer brokenAfter(const std::string& body, std::uint64_t length, const std::string& reason) {
    FakeAnswer answer{.status = 206, .body = body, .length = length};
    answer.error = FetchError{FetchError::Kind::Broken, 56, reason};
    return answer;
}

}  // namespace

// One file, and the first answers its server gives: what ends on disk, on
// the meter and in the log.
TEST_F(FakeServerFixture, EachAnswerEndsInTheFileTheMeterAndTheLog) {
    const std::string bytes = pattern(300000);
    const std::uint64_t size = bytes.size();
    struct Case {
        const char* name;
        std::vector<FakeAnswer> first;  // then the file is served
        bool arrives;
        const char* logged;
        std::size_t requests;
    } cases[] = {
        {"served at once", {}, true, "Thread 0: Part downloaded.", 1},
        {"error pages",
         {statusOnly(500), statusOnly(502)},
         true,
         "Thread 0: part of file 'a.bin' failed: HTTP 502.",
         3},
        {"busy without a wait", {statusOnly(503)}, true, "Thread 0: part of file 'a.bin' failed: HTTP 503.", 2},
        {"a short body",
         {{.status = 206, .body = bytes.substr(0, 1000), .length = size}},
         true,
         "failed: the answer held 1000 of its 300000 bytes.",
         2},
        {"a reset midway",
         {brokenAfter(bytes.substr(0, 100000), size, "Connection reset by peer")},
         true,
         "Thread 0: part of file 'a.bin' failed: Connection reset by peer.",
         2},
        {"no connection",
         {{.status = 0, .error = FetchError{FetchError::Kind::Unreachable, 7, "Couldn't connect"}}},
         true,
         "failed: Couldn't connect.",
         2},
        {"more bytes than the range",
         {{.status = 206, .body = bytes + "extra", .length = size}},
         true,
         "got more bytes than the range holds; the server ignored the range.",
         2},
        {"a stall",
         {{.status = 206, .length = size, .holdOpen = true}},
         true,
         "failed: Operation was aborted by an application callback.",
         2},
        {"404", {statusOnly(404)}, false, "Thread 0: file 'a.bin' is no longer on the server (HTTP 404)", 1},
        {"410", {statusOnly(410)}, false, "Thread 0: file 'a.bin' is no longer on the server (HTTP 410)", 1},
    };
    options.stallLimit = 200ms;  // the stall's case ends soon
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        const FileRecord& file = add("a.bin", bytes);
        fault = firstAnswers(c.first);
        const auto [meter, total] = runPhase();
        EXPECT_EQ(file.downloaded, c.arrives);
        EXPECT_EQ(file.gone, !c.arrives);
        EXPECT_TRUE(sameBytes(downloaded(file), c.arrives ? bytes : std::string()));
        EXPECT_EQ(total, c.arrives ? size : 0U);
        EXPECT_EQ(meter, total);
        EXPECT_EQ(requests().size(), c.requests);
        EXPECT_TRUE(logged(c.logged)) << logText();
        EXPECT_EQ(fake.running(), 0U);
    }
}

// An archive asked without its length: its first answer tells it, and the
// phase's total turns from the content's size into the archive's.
TEST_F(FakeServerFixture, TheFirstAnswerOfAnArchiveSetsItsLength) {
    struct Case {
        const char* name;
        std::uint64_t contentSize, archiveSize;
        std::vector<FakeAnswer> first;
        bool arrives;
        const char* logged;
    } cases[] = {
        {"shorter than a part", 250000, 260000, {}, true, "Thread 0: Part downloaded."},
        {"longer than a part", 3 * 1024 * 1024, 3 * 1024 * 1024 + 77, {}, true, "Thread 0: Part downloaded."},
        {"no length",
         250000,
         260000,
         {{.status = 206, .body = std::string(260000, 'x')}},
         false,
         "File 'a.bin' request zip size error: the server sent no length."},
        {"no archive's length",
         250000,
         260000,
         {{.status = 206, .body = std::string(260000, 'x'), .length = 1ULL << 40}},
         false,
         "File 'a.bin' request zip size error: the server's length 1099511627776 is no archive's of 250000 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        const std::string bytes = pattern(c.archiveSize, 3);
        const FileRecord& file = addUnmeasured("a.bin", c.contentSize, bytes);
        fault = firstAnswers(c.first);
        const auto [meter, total] = runPhase();
        EXPECT_EQ(file.downloaded, c.arrives);
        EXPECT_TRUE(sameBytes(downloaded(file), c.arrives ? bytes : std::string()));
        EXPECT_EQ(total, c.arrives ? c.archiveSize : 0U);
        EXPECT_EQ(meter, total);
        EXPECT_TRUE(logged(c.logged)) << logText();
    }
}

// A file published as it is keeps its name across releases: another length
// is asked again past the caches, and only the download server's own word
// leaves the file out.
TEST_F(FakeServerFixture, AnotherLengthForAnAsIsFileIsAskedAgainPastTheCaches) {
    struct Case {
        const char* name;
        int staleAnswers;
        bool arrives;
        const char* logged;
    } cases[] = {
        {"a cache's old copy", 1, true, "; it is asked again past the caches in between."},
        {"the server's own file", 2, false,
         "File 'a.bin' is left out: the download server holds another file under its name (its file there holds "
         "310000 bytes, not 300000)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        const std::string bytes = pattern(300000, 5), other = pattern(310000, 6);
        const FileRecord& file = add("a.bin", bytes, FetchFrom::FileAsIs);
        const int stale = c.staleAnswers;
        fault = [stale, other](const std::string&, const FetchRequest& fetch, int nth) {
            return nth < stale ? std::optional(servedFrom(other, fetch)) : std::nullopt;
        };
        const auto [meter, total] = runPhase();
        EXPECT_EQ(file.downloaded, c.arrives);
        EXPECT_TRUE(sameBytes(downloaded(file), c.arrives ? bytes : std::string()));
        EXPECT_EQ(total, c.arrives ? bytes.size() : 0U);
        EXPECT_EQ(meter, total);
        EXPECT_TRUE(logged(c.logged)) << logText();
        const auto seen = requests();
        ASSERT_EQ(seen.size(), 2U);
        EXPECT_FALSE(seen[0].fetch.fromOrigin);
        EXPECT_TRUE(seen[1].fetch.fromOrigin);
        EXPECT_NE(seen[1].fetch.url.find("&origin="), std::string::npos) << seen[1].fetch.url;
    }
}

// The download server crawls on a range: the range is asked of the mirror
// as well, the mirror's bytes are stored, and the crawl is ended.
TEST_F(FakeServerFixture, ACrawlingRangeIsOvertakenByTheMirror) {
    const FileRecord& file = add("a.bin", pattern(300000));
    options.mirrors = {kMirror};
    options.slowWindow = 50ms;
    fault = [](const std::string& base, const FetchRequest& fetch, int) -> std::optional<FakeAnswer> {
        if (base != kMain) return std::nullopt;
        FakeAnswer crawl = servedFrom(std::string(300000, 'c'), fetch);
        crawl.trickle = 1;
        crawl.holdOpen = true;
        return crawl;
    };
    const auto [meter, total] = runPhase();
    EXPECT_TRUE(sameBytes(downloaded(file), published["/game1/a.bin.zip"]));
    EXPECT_TRUE(file.downloaded);
    EXPECT_EQ(meter, 300000U);
    EXPECT_EQ(total, 300000U);
    const auto main = requestsOf(kMain), mirror = requestsOf(kMirror);
    ASSERT_EQ(main.size(), 1U);
    ASSERT_EQ(mirror.size(), 1U);
    EXPECT_TRUE(main[0].endedByCaller);
    EXPECT_EQ(main[0].fetch.range, mirror[0].fetch.range);
    EXPECT_FALSE(mirror[0].endedByCaller);
    EXPECT_EQ(fake.running(), 0U);
    EXPECT_TRUE(
        logged("Part of file 'a.bin' range: 0-299999 crawls on " + kMain + "; it is asked of another server as well."))
        << logText();
    EXPECT_TRUE(logged(" arrived first from the other server; this transfer is ended.")) << logText();
}

// A mirror that asks to wait gets no parts meanwhile; the download server
// carries them and nobody waits.
TEST_F(FakeServerFixture, ABusyMirrorsPartsGoToTheDownloadServer) {
    const FileRecord& file = add("a.bin", pattern(4 * kPartSize, 7));
    options.mirrors = {kMirror};
    std::atomic<int> mostWaiting{0};
    fault = [this, &mostWaiting](const std::string& base, const FetchRequest&, int) -> std::optional<FakeAnswer> {
        mostWaiting = std::max(mostWaiting.load(), state.progress.serverWaits.load());
        if (base == kMirror) return statusOnly(429, 999999s);
        return std::nullopt;
    };
    const auto [meter, total] = runPhase();
    EXPECT_TRUE(sameBytes(downloaded(file), published["/game1/a.bin.zip"]));
    EXPECT_EQ(meter, 4 * kPartSize);
    EXPECT_EQ(total, 4 * kPartSize);
    const auto mirror = requestsOf(kMirror);
    ASSERT_FALSE(mirror.empty());
    // Asked only before its first answer came.
    for (const auto& seen : mirror) EXPECT_EQ(seen.pumpsBefore, 0U) << seen.fetch.range;
    EXPECT_EQ(mostWaiting, 0);
    EXPECT_EQ(state.progress.serverWaits, 0);
    EXPECT_TRUE(logged(kMirror + " asked to wait 60 s (HTTP 429); the other servers carry its parts meanwhile."))
        << logText();
}

// The only server asks to wait: its part is asked again once the wait is over.
TEST_F(FakeServerFixture, TheOnlyServersWaitIsWaitedOut) {
    const FileRecord& file = add("a.bin", pattern(300000));
    fault = firstAnswers({statusOnly(503, 1s)});
    const auto [meter, total] = runPhase();
    EXPECT_TRUE(sameBytes(downloaded(file), published["/game1/a.bin.zip"]));
    EXPECT_EQ(meter, total);
    EXPECT_EQ(requests().size(), 2U);
    EXPECT_EQ(state.progress.serverWaits, 0);
    EXPECT_TRUE(logged("The server asked to wait 1 s (HTTP 503).")) << logText();
}

// Meanwhile the part counts as waiting for the server, so the run is not
// taken for stuck, until the wait is over or the run stops.
TEST_F(FakeServerFixture, APartWaitingForTheOnlyServerCountsAsAServerWaitUntilTheStop) {
    const FileRecord& file = add("a.bin", pattern(300000));
    fault = [](const std::string&, const FetchRequest&, int) { return std::optional(statusOnly(429, 3600s)); };
    PartDownload download(inputs());
    plan(download);
    RunningDownload run(*this, download);
    ASSERT_TRUE(eventually([&] { return state.progress.serverWaits > 0; }, 30s));
    EXPECT_EQ(requests().size(), 1U);  // it waits: not asked again meanwhile
    engine->runStop().request(StopCause::Requested);
    run.finish();
    EXPECT_EQ(state.progress.serverWaits, 0);
    EXPECT_FALSE(file.downloaded);
    EXPECT_EQ(requests().size(), 1U);
    EXPECT_TRUE(logged("The server asked to wait 60 s (HTTP 429).")) << logText();
}

// A mirror may lag behind the release: its 404 leaves the file to the
// download server. Once every server says 404 the file is gone, and leaves
// the total.
TEST_F(FakeServerFixture, AFileIsGoneOnlyOnceEveryServerSaysSo) {
    struct Case {
        const char* name;
        std::set<std::string> without;  // servers answering 404
        bool mirror;
        bool gone;
    } cases[] = {
        {"the mirror lags", {kMirror}, true, false},
        {"gone everywhere", {kMain, kMirror}, true, true},
        {"gone from the only server", {kMain}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        const FileRecord& gone = add("a.bin", pattern(4 * kPartSize, 8));
        const FileRecord& other = add("b.bin", pattern(5000, 9));
        options.mirrors.clear();
        if (c.mirror) options.mirrors = {kMirror};
        const std::set<std::string> without = c.without;
        fault = [without](const std::string& base, const FetchRequest& fetch, int) -> std::optional<FakeAnswer> {
            if (without.count(base) && urlPath(fetch.url) == "/game1/a.bin.zip") return statusOnly(404);
            return std::nullopt;
        };
        const auto [meter, total] = runPhase();
        EXPECT_EQ(gone.gone, c.gone);
        EXPECT_TRUE(sameBytes(downloaded(gone), c.gone ? std::string() : published["/game1/a.bin.zip"]));
        EXPECT_TRUE(sameBytes(downloaded(other), published["/game1/b.bin.zip"]));
        EXPECT_EQ(total, c.gone ? 5000U : 4 * kPartSize + 5000);
        EXPECT_EQ(meter, total);
        // Each server that answers 404 was asked.
        std::set<std::string> saidGone;
        for (const auto& seen : requests())
            if (seen.result && seen.result->status == 404) saidGone.insert(urlBase(seen.fetch.url));
        EXPECT_EQ(saidGone, c.without);
        EXPECT_EQ(logged("file 'a.bin' is no longer on the server (HTTP 404)"), c.gone) << logText();
        if (c.mirror) {
            EXPECT_TRUE(logged("failed: HTTP 404 on " + kMirror + ".")) << logText();
        }
    }
}

// A server that answers ranges with whole files is found out at its first
// answer: each file comes whole, in one transfer.
TEST_F(FakeServerFixture, AServerWithoutRangesSendsEachFileWhole) {
    const FileRecord& large = add("large.bin", pattern(2 * kPartSize + 1234, 10));
    const FileRecord& small = add("small.bin", pattern(40000, 11));
    fault = [this](const std::string&, const FetchRequest& fetch, int) {
        FetchRequest whole = fetch;
        whole.range.clear();
        return std::optional(servedFrom(published[urlPath(fetch.url)], whole));
    };
    const auto [meter, total] = runPhase();
    EXPECT_TRUE(sameBytes(downloaded(large), published["/game1/large.bin.zip"]));
    EXPECT_TRUE(sameBytes(downloaded(small), published["/game1/small.bin.zip"]));
    EXPECT_EQ(meter, total);
    EXPECT_EQ(total, 2 * kPartSize + 1234 + 40000);
    for (const char* path : {"/game1/large.bin.zip", "/game1/small.bin.zip"}) {
        SCOPED_TRACE(path);
        std::size_t whole = 0;
        std::map<std::string, int> ranges;
        for (const auto& seen : requests()) {
            if (urlPath(seen.fetch.url) != path) continue;
            if (seen.fetch.range.empty())
                ++whole;
            else
                ++ranges[seen.fetch.range];
        }
        EXPECT_EQ(whole, 1U);
        for (const auto& [range, times] : ranges) EXPECT_EQ(times, 1) << range;  // each part asked once at most
    }
    EXPECT_TRUE(logged("Thread 0: fetching file 'large.bin' whole, in one transfer.")) << logText();
}

// A stop ends every transfer in flight, and the download returns.
TEST_F(FakeServerFixture, AStopEndsEveryRunningTransfer) {
    for (unsigned i = 0; i < 5; ++i) add("f" + std::to_string(i) + ".bin", pattern(1000 + i, i));
    options.stallLimit = 1h;
    options.slowWindow = 0ms;
    fault = [](const std::string&, const FetchRequest&, int) {
        return std::optional(FakeAnswer{.status = 206, .holdOpen = true});
    };
    PartDownload download(inputs());
    plan(download);
    RunningDownload run(*this, download);
    ASSERT_TRUE(eventually([&] { return fake.running() == 5; }, 30s));
    engine->runStop().request(StopCause::Requested);
    run.finish();
    EXPECT_EQ(fake.running(), 0U);
    const auto seen = requests();
    EXPECT_EQ(seen.size(), 5U);
    for (const auto& request : seen) {
        EXPECT_TRUE(request.endedByCaller) << request.fetch.url;
        ASSERT_TRUE(request.result);
        EXPECT_TRUE(request.result->failedWith(FetchError::Kind::Cancelled));
    }
    for (const auto& record : engine->files()) EXPECT_FALSE(record->downloaded) << record->name;
    EXPECT_EQ(state.progress.meter.get(), 0U);
    EXPECT_TRUE(logged("All threads have shut down.")) << logText();
}

// With nothing in flight, a part that may be asked again only once the
// start spacing allows a new connection waits for it asleep: the loop does
// not spin a core meanwhile.
TEST_F(FakeServerFixture, WithNothingInFlightTheLoopSleepsThroughTheSpacing) {
    const FileRecord& file = add("a.bin", pattern(3000));
    options.startSpacing = 1s;
    fault = firstAnswers({statusOnly(500)});  // a failed transfer leaves no kept connection
    PartDownload download(inputs());
    plan(download);
    RunningDownload run(*this, download);
    run.finish();
    EXPECT_TRUE(sameBytes(downloaded(file), published["/game1/a.bin.zip"]));
    ASSERT_EQ(requests().size(), 2U);
    EXPECT_LT(run.busy(), options.startSpacing / 4);
}
