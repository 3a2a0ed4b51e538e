/*
 * Runs the whole self-update against a live operator server in a temporary folder. The success
 * case publishes a real launcher program, lets selfUpdate replace the old file, and watches the
 * new process clean up. The failure cases break one thing at a time and check that the old
 * launcher is untouched. Results are read from the folder, the shared state and a counter of calls
 * to the ending callback.
 */
#include "net/self_update.h"
#include "tests/support/ed25519_keys.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using operator_server::Fault;
using operator_server::OperatorServer;
using operator_server::SignatureMode;
using operator_server::SignedFile;
namespace fs = std::filesystem;

namespace {

struct SelfUpdateFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    LauncherState state;
    LauncherLog log;
    ProgressSampler sampler;
    // Counts how often selfUpdate asks the launcher to end: once after a successful replacement,
    // and not at all after a failure, when the old launcher must keep running.
    int ended = 0;
    std::string oldLauncher = "#!/bin/sh\n# the running launcher\n";

    // The config directory is moved into the temporary folder through the environment. The started
    // launcher inherits that, so it does not use the settings of whoever runs the tests.
    void SetUp() override {
        log.setEchoToStdout(false);
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        writeFile(dir / "my-launcher", oldLauncher);
        ::chmod((dir / "my-launcher").c_str(), 0755);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }

    // A stall ends the download after stallLimit; only the stalling case
    // wants that short, so a busy machine never fails a good download.
    SelfUpdateContext context(std::string key, std::chrono::seconds stallLimit = std::chrono::seconds(30)) {
        // The callback captures the fixture, so a context must not outlive the test it was made
        // in.
        return SelfUpdateContext{state, log, sampler, dir.path(), dir / "my-launcher", std::move(key),
                                 {"--download-base-url", server.baseUrl()}, [this] { ++ended; }, stallLimit};
    }
};

}  // namespace

TEST_F(SelfUpdateFixture, VerifiedLauncherReplacesTheRunningOneAndCleansUpAtItsStart) {
    // The published launcher is the real program: started, it deletes the parked one.
    std::string program = readFile(LAUNCHER_PROGRAM_PATH);
    ASSERT_FALSE(program.empty());
    server.publishLauncher(program, "1.4.8");
    // Leftovers of earlier work. The meter must end at the program's size, not 5 above it, and the
    // permille must return from 400 to 0.
    state.progress.meter.set(5);
    state.progress.permille = 400;

    selfUpdate(context(server.publicKey()));

    EXPECT_EQ(ended, 1);
    EXPECT_EQ(state.progress.statusKey, StatusKey::UpdateFinish);
    EXPECT_EQ(state.progress.meter.get(), program.size());
    EXPECT_EQ(state.progress.permille, 0U);
    EXPECT_EQ(readFile(dir / "halvory-launcher"), program);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "halvory-launcher").c_str(), &info), 0);
    // A download is created as an ordinary file, so the owner's execute bit has to be set before
    // the new launcher can be started.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_FALSE(fs::exists(dir / "my-launcher"));
    EXPECT_FALSE(fs::exists(dir / "halvory-launcher.download"));
    // The new launcher was started in the folder and removed its predecessor.
    EXPECT_TRUE(eventually([&] { return !fs::exists(dir / "Redist/Halvory Launcher_old.exe"); }));
    // The new launcher runs as its own process, so its traces appear some time after selfUpdate
    // returns and have to be polled for.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "LauncherLog.txt"); }));
}

TEST_F(SelfUpdateFixture, AnyFailureLeavesTheRunningLauncherInPlaceAndNoPartialFile) {
    const std::string newLauncher(256 * 1024, 'N');
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool withKey = true;
    } cases[] = {
        {"transfer reset", [&] { server.addFault("/update/Launcher.exe", Fault::reset(1000)); }},
        {"transfer stalled", [&] { server.addFault("/update/Launcher.exe", Fault::stall(1000)); }},
        {"error page", [&] { server.addFault("/update/Launcher.exe", Fault::errorPage(404)); }},
        {"signature missing", [&] { server.setSignatureMode(SignedFile::Launcher, SignatureMode::Missing); }},
        {"signature wrong", [&] { server.setSignatureMode(SignedFile::Launcher, SignatureMode::Wrong); }},
        {"signed by another key",
         [&] { server.setAnswer("/update/Launcher.exe.sig", TestSigningKey().sign(newLauncher)); }},
        {"no key configured", [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is put back to a working release first, and only then does the case break its
        // one part. In the other order the reset would undo the fault, and the update would
        // succeed.
        server.clearFaults();
        server.clearAnswer("/update/Launcher.exe.sig");
        server.setSignatureMode(SignedFile::Launcher, SignatureMode::Valid);
        server.publishLauncher(newLauncher, "1.4.8");
        c.arrange();
        // A different status is set beforehand, so finding DownloadUpdate afterwards proves that
        // this run set it and not the case before.
        state.progress.statusKey = StatusKey::UpdateNotNeed;

        selfUpdate(context(c.withKey ? server.publicKey() : "", std::chrono::seconds(1)));

        EXPECT_EQ(ended, 0);
        EXPECT_EQ(state.progress.statusKey, StatusKey::DownloadUpdate);
        EXPECT_EQ(readFile(dir / "my-launcher"), oldLauncher);
        EXPECT_FALSE(fs::exists(dir / "halvory-launcher"));
        // A leftover partial file would show that a failure path skipped its cleanup.
        EXPECT_FALSE(fs::exists(dir / "halvory-launcher.download"));
        EXPECT_FALSE(fs::exists(dir / "Redist/Halvory Launcher_old.exe"));
    }
}
