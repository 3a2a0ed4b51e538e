/*
 * Runs the start sequence on a ShellFixture and checks the state and files it leaves behind. The
 * first test adds no files or stored values and expects the defaults; the second plants old
 * executables, a log, a language file and two stored values beforehand, then expects the
 * executables gone and the values loaded.
 */
#include "app/start_sequence.h"
#include "tests/app/shell_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(StartSequence, FirstStartKeepsEveryDefaultAndCreatesOnlyTheLog) {
    ShellFixture f;
    runStartSequence(f.shell);
    EXPECT_EQ(f.state.ui.language, Language::English);
    EXPECT_EQ(f.state.versions.gameVersion.get(), "");
    EXPECT_EQ(f.state.session.lastFailedSignIn, 0);
    EXPECT_EQ(f.state.ui.screen, Screen::Login);
    EXPECT_EQ(f.state.progress.statusKey, StatusKey::CheckUpdate);
    EXPECT_EQ(f.state.endpoints.downloadBaseUrl.get(), builtInSettings().downloadBaseUrl);
    EXPECT_TRUE(f.log.isOpen());
    EXPECT_TRUE(std::filesystem::exists(f.game("LauncherLog.txt")));
    // Looking for missing values must not create the store or the language file.
    EXPECT_FALSE(std::filesystem::exists(f.store.path()));
    EXPECT_FALSE(std::filesystem::exists(f.game("lang.ini")));
}

TEST(StartSequence, RemovesSelfUpdateLeftoversAndReadsWhatWasStored) {
    ShellFixture f;
    writeFile(f.game("Redist/Halvory Launcher_old.exe"), "old");
    writeFile(f.game("Halvory Launcher_old.exe"), "old");
    // A bystander in the same folder, which shows that cleanup does not empty Redist.
    writeFile(f.game("Redist/other.dll"), "kept");
    writeFile(f.game("LauncherLog.txt"), "previous run\n");
    // The byte order mark and CRLF ends must be tolerated for 3 to arrive as Turkish.
    writeFile(f.game("lang.ini"), "\xEF\xBB\xBF[settings]\r\nlang = 3\r\n");
    f.store.write("QUELMAR", "GAME_VER", "2.0.1");
    f.store.write("QUELMAR", "bad_login", "1700000000");

    runStartSequence(f.shell);

    EXPECT_FALSE(std::filesystem::exists(f.game("Redist/Halvory Launcher_old.exe")));
    EXPECT_FALSE(std::filesystem::exists(f.game("Halvory Launcher_old.exe")));
    EXPECT_EQ(readFile(f.game("Redist/other.dll")), "kept");
    EXPECT_EQ(readFile(f.game("LauncherLog.txt")), "");
    EXPECT_EQ(f.state.ui.language, Language::Turkish);
    EXPECT_EQ(f.state.versions.gameVersion.get(), "2.0.1");
    EXPECT_EQ(f.state.session.lastFailedSignIn, 1700000000);
}
