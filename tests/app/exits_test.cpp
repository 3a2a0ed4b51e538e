/*
 * Takes the launcher through its ways of ending and checks what is left behind: raised stop flags,
 * a closed log, the saved ZipList.txt and, for some exits, the stored game version. exitCodeOf
 * runs an exit without ending the test program and gives its exit code, or -1 if the call simply
 * returned. The exits differ mainly in whether they save the lists and remember the version.
 */
#include "app/exits.h"
#include "account/registry_values.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/process_end_trap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace {

void expectStopFlags(const LauncherState& state) {
    EXPECT_TRUE(state.stops.stopLanguageSync);
    EXPECT_TRUE(state.stops.cancelTransfers);
    EXPECT_TRUE(state.stops.stopWorkers);
}

// Opens the log and sets a version, so that closing the one and remembering the other can be
// observed.
struct ExitFixture : ShellFixture {
    ExitFixture() {
        log.open(game("LauncherLog.txt"));
        state.versions.gameVersion.set("2.0.1");
    }
    std::optional<std::string> storedVersion() const { return store.read("QUELMAR", "GAME_VER"); }
};

}  // namespace

// Of these exits, only starting the game and closing the window store the version, and only
// exitForNewLauncher leaves the lists unsaved. The close button ends the launcher although its
// question answers false: with no update run active that answer does not count.
TEST(Exits, EachPlannedExitStopsTheThreadsClosesTheLogAndEndsWithZero) {
    struct Case {
        const char* name;
        void (*exit)(LauncherShell&);
        bool remembersVersion;
        bool savesLists;
    } cases[] = {
        {"exitLauncher", [](LauncherShell& s) { exitLauncher(s); }, false, true},
        {"exitForNewLauncher", [](LauncherShell& s) { exitForNewLauncher(s); }, false, false},
        {"exitAfterGameStart", [](LauncherShell& s) { exitAfterGameStart(s); }, true, true},
        {"exitForMaintenance", [](LauncherShell& s) { exitForMaintenance(s, [] {}); }, false, true},
        {"close button", [](LauncherShell& s) { requestClose(s, [] { return false; }); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exit leaves the flags raised and the log closed, so each case needs a fresh fixture.
        ExitFixture f;
        f.engine.addToZipList("data/a.bin.zip");
        EXPECT_EQ(exitCodeOf([&] { c.exit(f.shell); }), 0);
        expectStopFlags(f.state);
        EXPECT_FALSE(f.log.isOpen());
        EXPECT_EQ(f.storedVersion(), c.remembersVersion ? std::optional<std::string>("2.0.1") : std::nullopt);
        EXPECT_EQ(readFile(f.game("ZipList.txt")), c.savesLists ? "data/a.bin.zip\r\n" : "");
    }
}

TEST(Exits, MaintenanceShowsItsNoticeBeforeEnding) {
    ExitFixture f;
    // Starts as true, so the test also fails if the notice is never shown.
    bool stoppedWhenShown = true;
    EXPECT_EQ(exitCodeOf([&] { exitForMaintenance(f.shell, [&] { stoppedWhenShown = f.state.stops.stopWorkers; }); }),
              0);
    EXPECT_FALSE(stoppedWhenShown);
}

TEST(Exits, CloseDuringAnUpdateRunAsksAndCancelChangesNothing) {
    ExitFixture f;
    f.state.progress.updateRunActive = true;
    int asked = 0;
    // The -1 expected here means that requestClose returned, because the question was answered
    // with no.
    EXPECT_EQ(exitCodeOf([&] {
                  requestClose(f.shell, [&] {
                      ++asked;
                      return false;
                  });
              }),
              -1);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f.state.stops.stopWorkers);
    EXPECT_FALSE(f.state.stops.cancelTransfers);
    EXPECT_TRUE(f.log.isOpen());
    EXPECT_EQ(f.storedVersion(), std::nullopt);
}

TEST(Exits, CloseDuringAnUpdateRunConfirmedEndsWithoutRememberingTheVersion) {
    ExitFixture f;
    f.state.progress.updateRunActive = true;
    EXPECT_EQ(exitCodeOf([&] { requestClose(f.shell, [] { return true; }); }), 0);
    expectStopFlags(f.state);
    EXPECT_EQ(f.storedVersion(), std::nullopt);
}

TEST(Exits, DestroyedWindowStopsEverythingAndReturnsWithoutRememberingTheVersion) {
    ExitFixture f;
    f.engine.addToZipList("b.zip");
    // Unlike the close button, this returns to its caller, and the version stays unstored even
    // with no run active.
    EXPECT_EQ(exitCodeOf([&] { handleWindowDestroyed(f.shell); }), -1);
    expectStopFlags(f.state);
    EXPECT_EQ(readFile(f.game("ZipList.txt")), "b.zip\r\n");
    EXPECT_FALSE(f.log.isOpen());
    EXPECT_EQ(f.storedVersion(), std::nullopt);
}

TEST(ExitsDeathTest, ExitLauncherReallyEndsTheProcessWithZero) {
    // The threadsafe style starts the test program anew for the child instead of only forking,
    // which matters once other threads exist. Nothing here catches the end of the process, so the
    // real exit code is seen.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExitFixture f;
    EXPECT_EXIT(exitLauncher(f.shell), testing::ExitedWithCode(0), "");
}

// A termination signal is the close button without its question, ending
// with 128 + the signal's number; during a run the version waits for the
// next start, as an interrupted check must not count as a finished one.
TEST(Exits, ASignalEndsAsCloseDoesWithTheShellsExitCode) {
    struct Case {
        int signal;
        bool duringRun;
        // 128 plus 2, 15 and 1 for SIGINT, SIGTERM and SIGHUP.
        int code;
    } cases[] = {{SIGINT, false, 130}, {SIGTERM, true, 143}, {SIGHUP, false, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ExitFixture f;
        f.state.progress.updateRunActive = c.duringRun;
        f.engine.addToZipList("data/a.bin.zip");
        EXPECT_EQ(exitCodeOf([&] { exitOnSignal(f.shell, c.signal); }), c.code);
        expectStopFlags(f.state);
        EXPECT_FALSE(f.log.isOpen());
        EXPECT_EQ(f.storedVersion(), c.duringRun ? std::nullopt : std::optional<std::string>("2.0.1"));
        EXPECT_EQ(readFile(f.game("ZipList.txt")), "data/a.bin.zip\r\n");
    }
}

// A signal while another exit is under way (the run ending by itself, the
// maintenance notice shown): the later exit writes nothing, saves nothing,
// and ends with the first one's code once that one has ended.
TEST(Exits, AnExitDuringAnotherEndsAsTheFirstWithoutRunningItself) {
    ExitFixture f;
    f.state.progress.updateRunActive = true;
    f.engine.addToZipList("data/a.bin.zip");
    // Both threads need their own exit code, so the trap is set here and each thread catches
    // ProcessEnded itself; an exception leaving a thread would end the test program.
    ProcessEndTrap trap;
    std::promise<void> shown, release;
    int firstCode = -1, secondCode = -1;
    std::thread first([&] {
        try {
            exitForMaintenance(f.shell, [&] {
                shown.set_value();
                release.get_future().wait();
            });
        } catch (const ProcessEnded& ended) {
            firstCode = ended.exitCode;
        }
    });
    // From here the first exit is held inside its notice, so the second thread cannot get ahead of
    // it.
    shown.get_future().wait();
    std::thread second([&] {
        try {
            exitOnSignal(f.shell, SIGTERM);
        } catch (const ProcessEnded& ended) {
            secondCode = ended.exitCode;
        }
    });
    // Must come before the joins: the first exit cannot end while held, and the second ends only
    // after it.
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(firstCode, 0);
    // 0 and not 143, the code SIGTERM gives on its own.
    EXPECT_EQ(secondCode, 0);
    EXPECT_EQ(readFile(f.game("LauncherLog.txt")).find("Ended by"), std::string::npos);
    EXPECT_EQ(readFile(f.game("ZipList.txt")), "data/a.bin.zip\r\n");
}

// The headless run's end: one message where scripts look for it, logged.
TEST(Exits, AHeadlessRunEndsWithItsCodeAndMessage) {
    ExitFixture f;
    bool firstRan = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(exitCodeOf([&] { exitHeadlessRun(f.shell, 5, "Gave up.", [&] { firstRan = true; }); }), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nGave up.\n");
    EXPECT_TRUE(firstRan);
    expectStopFlags(f.state);
    // The log line holds the code as well, which the message on stderr leaves out.
    EXPECT_NE(readFile(f.game("LauncherLog.txt")).find("Exit 5: Gave up."), std::string::npos);
}
