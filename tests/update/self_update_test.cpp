/*
 * Runs selfUpdate against a local operator server and checks what it leaves in the launcher's
 * folder, the log and the progress state. The fixture sets up a small shell script as the running
 * launcher and points the download address at its server. One test publishes the real program and
 * follows the good path until the started release has removed its predecessor. A table then walks
 * through failed and refused updates, which must all end in the same untouched folder. The last
 * two tests cover a signed list offered as a release and links planted under names the update
 * writes to.
 */
#include "update/self_update.h"
#include "core/progress_sampler.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

using operator_server::Fault;
using operator_server::OperatorServer;
using operator_server::SignatureMode;
using operator_server::SignedFile;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, but the rows of a table test share one, so they
// must reset what they change. The folder is declared first and therefore destroyed last, after
// the log whose file lies in it. The counter tells how often selfUpdate called its end callback.
struct SelfUpdateFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    LauncherState state;
    LauncherLog log;
    int ended = 0;
    std::string oldLauncher = "#!/bin/sh\n# the running launcher\n";

    // XDG_CONFIG_HOME is moved into the temporary folder so that programs following that
    // convention, including a started launcher that inherits the environment, keep their settings
    // there and not in the real home.
    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "test-log.txt");
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        writeFile(dir / "my-launcher", oldLauncher);
        ::chmod((dir / "my-launcher").c_str(), 0755);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }

    // A stall ends the download after stallLimit; only the stalling case
    // wants that short, so a busy machine never fails a good download.
    SelfUpdateContext context(std::string key, std::chrono::seconds stallLimit = std::chrono::seconds(30)) {
        // The end callback captures the fixture, so a context must not outlive the test that made
        // it.
        return SelfUpdateContext{state,
                                 log,
                                 dir.path(),
                                 dir / "my-launcher",
                                 std::move(key),
                                 {"--download-base-url", server.baseUrl()},
                                 [this] { ++ended; },
                                 stallLimit};
    }

    // The running launcher, where it was, and nothing else in its place.
    void expectNothingChanged() {
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadUpdate);
        EXPECT_EQ(readFile(dir / "my-launcher"), oldLauncher);
        // These are the three names a run can write: the finished release, its partial download
        // and the parked predecessor.
        EXPECT_FALSE(fs::exists(dir / "halvory-launcher"));
        EXPECT_FALSE(fs::exists(dir / "halvory-launcher.download"));
        EXPECT_FALSE(fs::exists(dir / "Redist/Halvory Launcher_old.exe"));
    }
    // The flush comes first so that lines still buffered are in the file when it is read.
    std::string logText() {
        log.flush();
        return readFile(dir / "test-log.txt");
    }
};

}  // namespace

TEST_F(SelfUpdateFixture, VerifiedLauncherReplacesTheRunningOneAndCleansUpAtItsStart) {
    // The published launcher is the real program: started, it deletes the parked one.
    std::string program = readFile(LAUNCHER_PROGRAM_PATH);
    // With an empty program the size checks below would compare 0 with 0 and hold without a byte
    // moved.
    ASSERT_FALSE(program.empty());
    server.publishLauncher(program, "1.4.8");
    // Leaves a phase with other numbers under way, so the 0 and the signed size seen at the
    // request must come from selfUpdate itself.
    startProgressPhase(state, 5, 10);
    // The download counts towards the signed size from its first request on,
    // whether or not the server announces a length.
    struct Seen {
        std::mutex lock;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> atRequest;  // meter and total
    };
    // Shared ownership keeps the record alive as long as the observer holds its copy, even past
    // the end of this scope. The state is captured by reference and belongs to the fixture.
    auto seen = std::make_shared<Seen>();
    server.setRequestObserver([seen, &state = state](const operator_server::LoggedRequest& request) {
        std::lock_guard hold(seen->lock);
        // Keeps just the first request for the launcher; a later one would show a meter that has
        // already moved.
        if (request.path == "/update/Launcher.exe" && !seen->atRequest)
            seen->atRequest.emplace(state.progress.meter.get(), state.progress.total.load());
    });

    selfUpdate(context(server.updatePublicKey()), "1.4.8");
    server.setRequestObserver(nullptr);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> atRequest;
    {
        // Copied out under the lock, so the checks below work on a value that no request can still
        // change.
        std::lock_guard hold(seen->lock);
        atRequest = seen->atRequest;
    }

    EXPECT_EQ(ended, 1);
    EXPECT_EQ(state.progress.statusKey, StatusKey::UpdateFinish);
    ASSERT_TRUE(atRequest);
    EXPECT_EQ(*atRequest, std::make_pair(std::uint64_t{0}, std::uint64_t{program.size()}));
    EXPECT_EQ(state.progress.meter.get(), program.size());
    EXPECT_EQ(state.progress.total, program.size());
    EXPECT_EQ(readFile(dir / "halvory-launcher"), program);
    // A downloaded file has no execute permission of its own accord; without the owner's bit the
    // release could not be started.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "halvory-launcher").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // The release takes the name halvory-launcher, whatever the running program was called, so the
    // old name is gone once that program is parked.
    EXPECT_FALSE(fs::exists(dir / "my-launcher"));
    EXPECT_FALSE(fs::exists(dir / "halvory-launcher.download"));
    // The statement comes first, so the release's size is known before it is fetched.
    auto requests = server.requests();
    // Stops the test before the two lookups below could read past the end.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/update/Launcher.exe.sig");
    EXPECT_EQ(requests[1].path, "/update/Launcher.exe");
    // The new launcher was started in the folder and removed its predecessor.
    EXPECT_TRUE(eventually([&] { return !fs::exists(dir / "Redist/Halvory Launcher_old.exe"); }));
    // The fixture logs to test-log.txt, so a LauncherLog.txt here can only come from the started
    // program. It runs as a process of its own, hence the polling.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "LauncherLog.txt"); }));
}

TEST_F(SelfUpdateFixture, AnyFailureLeavesTheRunningLauncherInPlaceAndNoPartialFile) {
    // 256 * 1024 is the 262144 named in the expected messages. One byte more gives 262145 and is
    // refused as too long; substr(1) gives 262143 and is refused as too short.
    const std::string newLauncher(256 * 1024, 'N');
    // It is not started, since just its signing key is used.
    OperatorServer stranger;  // keys of another operator
    // The statement of the release published now, served beside other bytes.
    auto statementBeside = [&](std::string bytes) {
        // The statement is signed while the published release is still in place, and the bytes are
        // swapped afterwards. In the other order the statement could describe the swapped bytes
        // and the mismatch would be lost.
        server.setAnswer("/update/Launcher.exe.sig", server.signStatement(server.statementFor(SignedFile::Launcher)));
        server.setFile("/update/Launcher.exe", std::move(bytes));
    };
    // The last two members have defaults, so a row names them only when it announces another
    // version or runs without a key. The arrange functions run later, in the loop, after the
    // server has been reset.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;  // the refusal in the log; empty: a transfer failure, not logged
        const char* announced = "1.4.8";
        bool withKey = true;
    } cases[] = {
        {"transfer reset", [&] { server.addFault("/update/Launcher.exe", Fault::reset(1000)); }, ""},
        {"transfer stalled", [&] { server.addFault("/update/Launcher.exe", Fault::stall(1000)); }, ""},
        {"error page", [&] { server.addFault("/update/Launcher.exe", Fault::errorPage(404)); },
         "Launcher update refused: it has "},
        {"statement missing", [&] { server.setSignatureMode(SignedFile::Launcher, SignatureMode::Missing); },
         "Launcher update refused: its signed statement is missing"},
        {"statement unreachable", [&] { server.addFault("/update/Launcher.exe.sig", Fault::reset(0)); },
         "Launcher update refused: its signed statement could not be fetched"},
        {"statement forged", [&] { server.setSignatureMode(SignedFile::Launcher, SignatureMode::Wrong); },
         "Launcher update refused: its signature does not match the public key"},
        {"signed by another operator",
         [&] {
             server.setAnswer("/update/Launcher.exe.sig",
                              stranger.signStatement(server.statementFor(SignedFile::Launcher)));
         },
         "Launcher update refused: its signature does not match the public key"},
        {"signed with the list key",
         [&] {
             // The role picks the signing key, so this statement fails at the signature. The role
             // check itself is reached in the next test, where one key serves both roles.
             SignedStatement statement = server.statementFor(SignedFile::Launcher);
             statement.role = StatementRole::FileList;
             server.setAnswer("/update/Launcher.exe.sig", server.signStatement(statement));
         },
         "Launcher update refused: its signature does not match the public key"},
        {"an older release with its genuine statement", [&] { server.publishLauncher(newLauncher, "1.4.6"); },
         "Launcher update refused: version 1.4.6 is older than the running 1.4.7", "1.4.6"},
        {"the running version again", [&] { server.publishLauncher(newLauncher, "1.4.7"); },
         "Launcher update refused: version 1.4.7 is the running one, nothing new", "1.4.7"},
        {"another version than announced", [&] { server.publishLauncher(newLauncher, "1.4.9"); },
         "Launcher update refused: it is signed for version 1.4.9, not the announced 1.4.8"},
        {"a version that cannot be ordered", [&] { server.publishLauncher(newLauncher, "1.5-beta"); },
         "Launcher update refused: version 1.5-beta cannot be ordered against the running 1.4.7", "1.5-beta"},
        {"the running launcher under a new version", [&] { server.publishLauncher(oldLauncher, "1.4.8"); },
         "Launcher update refused: the running launcher is release 1.4.8 already"},
        {"a never-ending answer", [&] { server.addFault("/update/Launcher.exe", Fault::endless()); },
         "Launcher update refused: it is longer than its signed size of 262144 bytes"},
        {"one byte past the signed size", [&] { statementBeside(newLauncher + "N"); },
         "Launcher update refused: it is longer than its signed size of 262144 bytes"},
        {"short of the signed size", [&] { statementBeside(newLauncher.substr(1)); },
         "Launcher update refused: it has 262143 bytes, not the signed 262144"},
        {"other bytes of the signed size", [&] { statementBeside(std::string(newLauncher.size(), 'X')); },
         "Launcher update refused: its SHA-256 is not the signed one"},
        {"no key configured", [] {}, "Launcher update refused: no update public key is configured", "1.4.8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a valid, fully published 1.4.8. The arrangement comes last because
        // the resets would wipe it out.
        server.clearFaults();
        server.clearAnswer("/update/Launcher.exe.sig");
        server.setSignatureMode(SignedFile::Launcher, SignatureMode::Valid);
        server.publishLauncher(newLauncher, "1.4.8");
        c.arrange();
        // Set to a key that no failure ends with, so the DownloadUpdate expected below cannot be
        // left over from the row before.
        state.progress.statusKey = StatusKey::UpdateNotNeed;
        log.open(dir / "test-log.txt");

        // One second is enough for the stalled row to end quickly; the other rows move far too
        // little data to be caught by it.
        selfUpdate(context(c.withKey ? server.updatePublicKey() : "", std::chrono::seconds(1)), c.announced);

        expectNothingChanged();
        // Searching for an empty text succeeds at position 0 and would prove nothing, so rows
        // without a message check that no refusal was logged.
        if (*c.logged)
            EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        else
            EXPECT_EQ(logText().find("refused"), std::string::npos) << logText();
    }
}

// With one key for both roles, the signed list still cannot pass for a release.
TEST_F(SelfUpdateFixture, TheSignedListServedAsTheLauncherIsRefusedForItsRole) {
    OperatorServer oneKey({0, dir / "one.pem", dir / "one.pem"});
    oneKey.start();
    // With two different keys the signature check would refuse first and the role would go
    // untested.
    ASSERT_EQ(oneKey.updatePublicKey(), oneKey.listPublicKey());
    state.endpoints.downloadBaseUrl.set(oneKey.baseUrl());
    oneKey.setFileList("data\\a.bin|" + std::string(32, 'a') + "|1\n");
    oneKey.setGameVersion("1.4.8");
    // The launcher's path serves the list's own bytes beside the list's genuine statement, so key,
    // size and digest all fit and the role is what remains to refuse.
    oneKey.setFile("/update/Launcher.exe", *oneKey.file("/filelist.dat"));
    oneKey.setAnswer("/update/Launcher.exe.sig", oneKey.signStatement(oneKey.statementFor(SignedFile::FileList)));

    selfUpdate(context(oneKey.updatePublicKey()), "1.4.8");

    expectNothingChanged();
    EXPECT_NE(logText().find("Launcher update refused: it is signed for the filelist, not the launcher"),
              std::string::npos)
        << logText();
    // The statement alone settles the refusal, so the body is not even requested.
    for (const auto& request : oneKey.requests()) EXPECT_NE(request.path, "/update/Launcher.exe");
}

// Links under the launcher's own names lead out of the folder; the release
// is written and the running launcher parked only inside it.
TEST_F(SelfUpdateFixture, LinksUnderItsOwnNamesAreNeverFollowedOutOfTheFolder) {
    TempFolder outside;
    writeFile(outside / "victim", "the player's own file");
    // Covers both ways out: writing the download through a file link would overwrite the victim,
    // and parking through the directory link would move the launcher into the other folder.
    fs::create_symlink(outside / "victim", dir / "halvory-launcher.download");
    fs::create_directory_symlink(outside.path(), dir / "Redist");
    // This script does nothing when started, so it cannot remove or rename anything the checks
    // below look at.
    server.publishLauncher("#!/bin/sh\n", "1.4.8");

    selfUpdate(context(server.updatePublicKey()), "1.4.8");

    EXPECT_EQ(ended, 1);
    EXPECT_EQ(readFile(dir / "halvory-launcher"), "#!/bin/sh\n");
    EXPECT_EQ(readFile(outside / "victim"), "the player's own file");
    // The victim is the single entry left, so neither the download nor the parked launcher landed
    // here.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    // Parking is given up but the update is not: the running program is called my-launcher, so the
    // release's name is free and both can stand side by side.
    EXPECT_EQ(readFile(dir / "my-launcher"), oldLauncher);
    EXPECT_NE(logText().find("is not parked: a folder on its way is a symbolic link"), std::string::npos) << logText();
}
