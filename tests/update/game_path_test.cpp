/*
 * Pins down which listed names may become paths below the game folder. gamePath joins folder and
 * name, turning backslashes into slashes, or returns nullopt; isSafeGameName gives the verdict
 * alone, and isLauncherFileName picks out the names the launcher keeps for itself. The refusal
 * tables run the same names through these functions together, so a check added to one but not the
 * other shows up.
 */
#include "update/game_path.h"
#include "core/launcher_files.h"

#include <gtest/gtest.h>

TEST(GamePath, TurnsBackslashesIntoSlashesInsideTheFolder) {
    EXPECT_EQ(gamePath("/games/h/", "data\\map01.bin"), "/games/h/data/map01.bin");
    EXPECT_EQ(gamePath("/games/h/", "data/map01.bin.zip"), "/games/h/data/map01.bin.zip");
    EXPECT_EQ(gamePath("/games/h/", "Kelvo.exe"), "/games/h/Kelvo.exe");
    EXPECT_EQ(gamePath("/games/h/", "a..b\\c...d"), "/games/h/a..b/c...d");  // dots inside names are fine
}

TEST(GamePath, RefusesEveryNameThatCouldLeaveTheFolder) {
    // The last name is built with its length, 8, because a plain literal would end at the NUL byte
    // and test the acceptable name data\a instead.
    const std::string hostile[] = {
        "",         "/etc/passwd", "\\etc\\passwd",           "..\\..\\.bashrc", "data/../../x",
        "data\\..", "..",          "C:\\Windows\\system.ini", "c:evil",          std::string("data\\a\0b", 8),
    };
    for (const auto& name : hostile) {
        EXPECT_FALSE(isSafeGameName(name)) << name;
        EXPECT_EQ(gamePath("/games/h/", name), std::nullopt) << name;
    }
}

TEST(GamePath, RefusesTheLaunchersOwnFilesHoweverTheyAreSpelt) {
    // Leading ".\", inner "/./" and doubled separators name the same file on disk, so they must be
    // reduced before the comparison; matching the raw text would let these spellings through.
    const std::string reserved[] = {
        "halvory-launcher",
        ".\\halvory-launcher",
        "halvory-launcher.conf",
        "halvory-launcher.download",
        "Redist\\Halvory Launcher_old.exe",
        "Redist/./Halvory Launcher_old.exe",
        "Redist\\\\Halvory Launcher_old.exe",
        "Halvory Launcher_old.exe",
        "LauncherLog.txt",
        "GameFileList.txt",
        "ZipList.txt",
        "DownloadedParts.txt",
        "ServerFileList.dat",
        "ServerFileList.dat.sig",
        ".\\ServerFileList.txt",
        "accounts.ini",
        ".//lang.ini",
    };
    for (const auto& name : reserved) {
        EXPECT_TRUE(isLauncherFileName(name)) << name;
        EXPECT_FALSE(isSafeGameName(name)) << name;
        EXPECT_EQ(gamePath("/games/h/", name), std::nullopt) << name;
    }
    // Names that only resemble them are game files: the file system tells case apart.
    for (const char* name : {"Halvory-Launcher", "lang.ini.bak", "data\\lang.ini", "redist\\Halvory Launcher_old.exe",
                             "halvory-launcher.part", "LauncherLog.txt\\x"})
        EXPECT_TRUE(isSafeGameName(name)) << name;
}
