// The program itself, run as operators and scripts run it: --update against
// the operator server, judged by its exit code and the folder it leaves.
#include "platform/folder_lock.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/local_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using operator_server::Fault;
using operator_server::OperatorServer;
namespace fs = std::filesystem;

namespace {

struct HeadlessFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    std::vector<operator_server::PublishedFile> published;

    std::string game() const { return dir / "game/"; }

    void SetUp() override {
        ASSERT_EQ(std::system(("bash '" SOURCE_DIR "/scripts/make-demo-game.sh' '" + dir / "source" + "' 40").c_str()),
                  0);
        fs::create_directories(game());
        fs::copy_file(LAUNCHER_PROGRAM_PATH, game() + "halvory-launcher");
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("7.0");
        published = server.publishGame(dir / "source", {{"Kelvo.exe"}});
    }

    // Runs the launcher; returns its exit code, with its output in out.txt.
    int run(const std::string& options = "", const std::string& key = "") {
        std::string command = "XDG_CONFIG_HOME='" + dir / "config" + "' '" + game() + "halvory-launcher' --update" +
                              " --download-base-url " + server.baseUrl() + " --list-public-key " +
                              (key.empty() ? server.listPublicKey() : key) + " " + options + " >'" + dir / "out.txt" +
                              "' 2>&1 </dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readFile(dir / "out.txt"); }

    bool gameMatchesSource() const {
        for (const auto& file : published) {
            std::string relative = file.name;
            for (char& c : relative)
                if (c == '\\') c = '/';
            if (readFile(game() + relative) != readFile(dir / ("source/" + relative))) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(HeadlessFixture, InstallsThenFindsNothingToDo) {
    EXPECT_EQ(run(), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
    EXPECT_NE(output().find("The game folder matches the file list."), std::string::npos);
    EXPECT_NE(readFile(dir / "config/QUELMAR/registry.ini").find("GAME_VER = 7.0"), std::string::npos);

    server.clearRequests();
    EXPECT_EQ(run(), 0) << output();
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.rfind("/game1/", 0), std::string::npos);
}

TEST_F(HeadlessFixture, ExitCodesNameWhatWentWrong) {
    server.setMaintenance(true);
    EXPECT_EQ(run(), 3) << output();
    server.setMaintenance(false);

    OperatorServer stranger;  // a list signed by another key is not taken
    EXPECT_EQ(run("", stranger.listPublicKey()), 2) << output();
    EXPECT_FALSE(fs::exists(game() + "data"));

    server.addFault("/game1/data/maps/file0003.bin.zip", Fault::stall(10).only("GET"));
    EXPECT_EQ(run("--give-up-after 2"), 5) << output();
    EXPECT_NE(output().find("still missing: 'data\\maps\\file0003.bin'"), std::string::npos) << output();

    // A server that only ever asks to wait is no progress: the run gives up.
    server.clearFaults();
    server.addFault("/game1/*", Fault::errorPage(429).retryAfterHeader("999999").only("GET"));
    EXPECT_EQ(run("--give-up-after 2"), 5) << output();
    EXPECT_NE(output().find("Gave up: nothing arrived for 2 s"), std::string::npos) << output();

    server.clearFaults();
    EXPECT_EQ(run(), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
}

// One launcher per game folder: while another holds it, --update waits, or
// with --no-wait ends at once with its own code and touches nothing.
TEST_F(HeadlessFixture, ASecondLauncherOnTheFolderWaitsOrEndsAtOnce) {
    auto other = std::make_unique<FolderLock>(FolderLock::tryTake(game() + "halvory-launcher.lock"));
    ASSERT_EQ(other->state(), FolderLock::State::Held);

    EXPECT_EQ(run("--no-wait"), 6) << output();
    EXPECT_NE(output().find("Another launcher is running in the game folder"), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(game() + "data"));
    EXPECT_FALSE(fs::exists(game() + "LauncherLog.txt"));  // not even the log was touched

    std::atomic<int> code{-2};
    std::thread waiting([&] { code = run(); });
    EXPECT_TRUE(eventually([&] { return output().find("waiting for it to end") != std::string::npos; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(code, -2);
    EXPECT_FALSE(fs::exists(game() + "data"));
    other.reset();  // the other launcher ends
    waiting.join();
    EXPECT_EQ(code, 0) << output();
    EXPECT_TRUE(gameMatchesSource());
}

// The newest list taken is kept in the per-user store, so a later launch
// refuses an older genuine list served again.
TEST_F(HeadlessFixture, AnOlderListReplayedIsRefusedOnTheNextLaunch) {
    const std::string oldList = *server.file("/filelist.dat");
    SignedStatement oldStatement = server.statementFor(operator_server::SignedFile::FileList);
    oldStatement.issued -= 3600;
    const std::string oldSig = server.signStatement(oldStatement);
    EXPECT_EQ(run(), 0) << output();
    const std::string issued = formatIssueTime(server.statementFor(operator_server::SignedFile::FileList).issued);
    EXPECT_NE(readFile(dir / "config/QUELMAR/registry.ini").find("list_issued " + server.baseUrl() + " "),
              std::string::npos);
    EXPECT_NE(readFile(dir / "config/QUELMAR/registry.ini").find(" = " + issued + " "), std::string::npos);

    server.setFileList(oldList);
    server.setAnswer("/filelist.dat.sig", oldSig);
    EXPECT_EQ(run(), 2) << output();
    EXPECT_NE(readFile(game() + "LauncherLog.txt")
                  .find("File list refused: it was issued " + formatIssueTime(oldStatement.issued)),
              std::string::npos);
}

// A download begun by an earlier launch asks its archive's length first.
TEST_F(HeadlessFixture, ASizeRequestThatNeverAnswersEndsTheRunWhenItGivesUp) {
    writeFile(game() + "DownloadedParts.txt", "data/maps/file0003.bin.zip|0-99|1\r\n");
    server.addFault("/game1/data/maps/file0003.bin.zip", Fault::hang().only("HEAD"));
    EXPECT_EQ(run("--give-up-after 2"), 5) << output();
    EXPECT_NE(output().find("Gave up: no progress for 2 s while checking the files; no answer about "
                            "'data\\maps\\file0003.bin'."),
              std::string::npos)
        << output();

    server.clearFaults();
    EXPECT_EQ(run(), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
}

// A list slower than the time allowed without progress is still progress
// while it arrives: the run is not given up, and ends whole.
TEST_F(HeadlessFixture, AListThatKeepsArrivingIsNotGivenUp) {
    ASSERT_EQ(std::system(("bash '" SOURCE_DIR "/scripts/make-demo-game.sh' '" + dir / "source" + "' 100").c_str()), 0);
    published = server.publishGame(dir / "source", {{"Kelvo.exe"}});
    ASSERT_GT(server.file("/filelist.dat")->size(), 5000U);  // over four seconds at this rate
    server.addFault("/filelist.dat*", Fault::rateLimit(1100));
    EXPECT_EQ(run("--give-up-after 2"), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
}

TEST_F(HeadlessFixture, AKilledDownloadLeavesNothingCorrupt) {
    server.addFault("/game1/*", Fault::rateLimit(256 * 1024).only("GET"));
    std::string command = "exec env XDG_CONFIG_HOME='" + dir / "config" + "' '" + game() +
                          "halvory-launcher' --update" + " --download-base-url " + server.baseUrl() +
                          " --list-public-key " + server.listPublicKey() + " >/dev/null 2>&1";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(game() + "data/maps") && !fs::is_empty(game() + "data/maps"); },
                           std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // Whatever stands under a listed name is whole.
    for (const auto& file : published) {
        std::string relative = file.name;
        for (char& c : relative)
            if (c == '\\') c = '/';
        if (fs::exists(game() + relative)) {
            EXPECT_TRUE(readFile(game() + relative) == readFile(dir / ("source/" + relative))) << relative;
        }
    }
    server.clearFaults();
    EXPECT_EQ(run(), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
}

// Interrupted again and again, by the signals a player's system sends and by
// SIGKILL: each next run fetches again only the parts that were in flight
// (one per worker) and, after SIGKILL, those finished since the journal's
// last sync (all ten may finish while it syncs); never a part that the
// lists or the journal held.
TEST_F(HeadlessFixture, EveryInterruptionCostsOnlyThePartsInFlight) {
    std::mt19937 random(7);
    std::string big(64 * 1024 * 1024, '\0');
    for (auto& byte : big) byte = static_cast<char>(random());
    writeFile(dir / "source/data/big.bin", big);
    published = server.publishGame(dir / "source", {{"Kelvo.exe"}});
    server.addFault("/game1/*", Fault::rateLimit(512 * 1024).only("GET"));

    std::mutex mutex;
    std::set<std::string> earlier;  // "path range" asked for by the runs before
    std::vector<std::string> thisRun;
    server.setRequestObserver([&](const operator_server::LoggedRequest& request) {
        if (request.method != "GET" || request.range.empty()) return;
        std::lock_guard lock(mutex);
        thisRun.push_back(request.path + " " + request.range);
    });
    // What the folder says is on disk, as the requests that fetched it.
    auto durableParts = [&] {
        std::set<std::string> durable;
        auto add = [&](std::string name, const std::string& range) {
            std::replace(name.begin(), name.end(), '\\', '/');
            if (name.ends_with(".part")) name.resize(name.size() - 5);
            durable.insert("/game1/" + name + " bytes=" + range);
        };
        std::istringstream saved(readFile(game() + "DownloadedParts.txt"));
        for (std::string line; std::getline(saved, line);)
            if (auto fields = splitFields(line); fields.size() == 3) add(fields[0], fields[1]);
        std::istringstream journal(readFile(game() + "DownloadedParts.journal"));
        for (std::string line; std::getline(journal, line);)
            if (auto fields = splitFields(line); fields.size() == 4) add(fields[1], fields[2]);
        return durable;
    };
    struct Interruption {
        int signal;
        int exitCode;  // -1: killed
        std::size_t refetchedAtMost;
    } interruptions[] = {
        {SIGINT, 130, 10}, {SIGKILL, -1, 20}, {SIGTERM, 143, 10}, {SIGKILL, -1, 20}, {SIGHUP, 129, 10}};
    std::size_t refetched = 0;
    // What the interruptions so far had in flight. A part in flight at one
    // may be asked again only by a later run than the next, as a file begun
    // is planned in its place and a new archive's rest after every first part.
    std::size_t allowed = 0;
    std::set<std::string> durable;  // at that interruption
    auto judgeRun = [&] {
        std::lock_guard lock(mutex);
        std::size_t again = 0;
        for (const auto& asked : thisRun) {
            again += earlier.count(asked);
            EXPECT_EQ(durable.count(asked), 0U) << asked;
        }
        refetched += again;
        EXPECT_LE(refetched, allowed);
        earlier.insert(thisRun.begin(), thisRun.end());
        thisRun.clear();
    };
    for (const auto& interruption : interruptions) {
        SCOPED_TRACE(interruption.signal);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string command = "exec env XDG_CONFIG_HOME='" + dir / "config" + "' '" + game() +
                                  "halvory-launcher' --update --download-base-url " + server.baseUrl() +
                                  " --list-public-key " + server.listPublicKey() + " >/dev/null 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        // Interrupted once a few parts have finished after the first ten.
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard lock(mutex);
                return thisRun.size() >= 14;
            },
            std::chrono::seconds(60)));
        ::kill(child, interruption.signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (interruption.exitCode < 0)
            EXPECT_TRUE(WIFSIGNALED(status));
        else
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, interruption.exitCode);
        judgeRun();
        allowed += interruption.refetchedAtMost;
        durable = durableParts();
    }
    server.clearFaults();
    EXPECT_EQ(run(), 0) << output();
    EXPECT_TRUE(gameMatchesSource());
    judgeRun();
    std::printf("parts fetched again over %zu interruptions: %zu\n", std::size(interruptions), refetched);
}

// SIGTERM at twenty moments of a run, from its first request to its end:
// each time exactly one exit, with one message, one log line and one save,
// never the signal's end and the run's own at once.
TEST_F(HeadlessFixture, ASignalAtAnyMomentGivesExactlyOneExit) {
    server.addFault("/game1/*", Fault::rateLimit(4 * 1024 * 1024).only("GET"));
    std::atomic<std::size_t> requests{0};
    server.setRequestObserver([&](const operator_server::LoggedRequest&) { ++requests; });
    auto logLines = [&] {
        const std::string log = readFile(game() + "LauncherLog.txt");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    auto startFresh = [&] {
        for (const auto& entry : fs::directory_iterator(game()))
            if (entry.path().filename() != "halvory-launcher") fs::remove_all(entry.path());
        requests = 0;
    };
    startFresh();
    EXPECT_EQ(run(), 0) << output();
    const std::size_t wholeRun = logLines();
    std::mt19937 random(11);
    for (int moment = 0; moment < 20; ++moment) {
        startFresh();
        const std::size_t lines = std::uniform_int_distribution<std::size_t>(1, wholeRun)(random);
        SCOPED_TRACE("SIGTERM after " + std::to_string(lines) + " of " + std::to_string(wholeRun) + " log lines");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string command = "exec env XDG_CONFIG_HOME='" + dir / "config" + "' '" + game() +
                                  "halvory-launcher' --update --download-base-url " + server.baseUrl() +
                                  " --list-public-key " + server.listPublicKey() + " >'" + dir / "out.txt" +
                                  "' 2>&1 </dev/null";
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        // Signals are watched from the first request on.
        int status = 0;
        bool ended = false;
        ASSERT_TRUE(eventually(
            [&] {
                ended = ::waitpid(child, &status, WNOHANG) == child;
                return ended || (requests > 0 && logLines() >= lines);
            },
            std::chrono::seconds(60)));
        if (!ended) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
        }
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 143 || code == 0) << code;
        const std::string log = readFile(game() + "LauncherLog.txt");
        const std::string out = output();
        EXPECT_EQ(count(log, "Exit "), 1U) << log;
        EXPECT_EQ(count(log, "Local lists saved."), 1U) << log;
        EXPECT_EQ(count(out, "Stopped by SIGTERM") + count(out, "Gave up") + count(out, "The game folder matches"), 1U)
            << out;
        EXPECT_EQ(count(out, code == 0 ? "The game folder matches" : "Stopped by SIGTERM"), 1U) << out;
    }
}
