#include "update/game_path.h"

#include <gtest/gtest.h>

TEST(GamePath, TurnsBackslashesIntoSlashesInsideTheFolder) {
    EXPECT_EQ(gamePath("/games/h/", "data\\map01.bin"), "/games/h/data/map01.bin");
    EXPECT_EQ(gamePath("/games/h/", "data/map01.bin.zip"), "/games/h/data/map01.bin.zip");
    EXPECT_EQ(gamePath("/games/h/", "Kelvo.exe"), "/games/h/Kelvo.exe");
    EXPECT_EQ(gamePath("/games/h/", "a..b\\c...d"), "/games/h/a..b/c...d");  // dots inside names are fine
}

TEST(GamePath, RefusesEveryNameThatCouldLeaveTheFolder) {
    const std::string hostile[] = {
        "",
        "/etc/passwd",
        "\\etc\\passwd",
        "..\\..\\.bashrc",
        "data/../../x",
        "data\\..",
        "..",
        "C:\\Windows\\system.ini",
        "c:evil",
        std::string("data\\a\0b", 8),
    };
    for (const auto& name : hostile) {
        EXPECT_FALSE(isSafeGameName(name)) << name;
        EXPECT_EQ(gamePath("/games/h/", name), std::nullopt) << name;
    }
}
