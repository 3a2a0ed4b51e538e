// The program itself, run as operators and scripts run it: --update against
// the operator server, judged by its exit code and the folder it leaves.
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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
        ASSERT_EQ(std::system(("bash '" SOURCE_DIR "/scripts/make-demo-game.sh' '" + dir / "source" + "' 40").c_str()), 0);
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

    server.clearFaults();
    EXPECT_EQ(run(), 0) << output();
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
    EXPECT_NE(readFile(dir / "config/QUELMAR/registry.ini").find("list_issued " + server.baseUrl() + " = " + issued),
              std::string::npos);

    server.setFileList(oldList);
    server.setAnswer("/filelist.dat.sig", oldSig);
    EXPECT_EQ(run(), 2) << output();
    EXPECT_NE(readFile(game() + "LauncherLog.txt").find("File list refused: it was issued " +
                                                        formatIssueTime(oldStatement.issued)),
              std::string::npos);
}

TEST_F(HeadlessFixture, ASizeRequestThatNeverAnswersEndsTheRunWhenItGivesUp) {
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

TEST_F(HeadlessFixture, AKilledDownloadLeavesNothingCorrupt) {
    server.addFault("/game1/*", Fault::rateLimit(256 * 1024).only("GET"));
    std::string command = "exec env XDG_CONFIG_HOME='" + dir / "config" + "' '" + game() + "halvory-launcher' --update" +
                          " --download-base-url " + server.baseUrl() + " --list-public-key " + server.listPublicKey() +
                          " >/dev/null 2>&1";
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
