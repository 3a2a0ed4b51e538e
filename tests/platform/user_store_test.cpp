/*
 * Exercises a small store of named values kept under keys in one file. Writes go to disk, so a
 * second UserStore on the same path reads what the first one wrote, and a failed write leaves
 * existing data alone.
 */
#include "platform/user_store.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

TEST(UserStore, ReadsNothingBeforeTheFirstWrite) {
    TempFolder dir;
    UserStore store(dir / "QUELMAR/registry.ini");
    EXPECT_EQ(store.read("QUELMAR", "GAME_VER"), std::nullopt);
    // Neither constructing the store nor reading from it may create its folder; that is left to
    // the first write.
    EXPECT_FALSE(std::filesystem::exists(dir / "QUELMAR"));
}

TEST(UserStore, KeepsValuesOfSeveralKeysAcrossInstances) {
    TempFolder dir;
    {
        // The block ends this instance before the file is opened again, so the values below must
        // come from disk.
        UserStore store(dir / "QUELMAR/registry.ini");
        EXPECT_TRUE(store.write("QUELMAR", "GAME_VER", "2.0.1"));
        EXPECT_TRUE(store.write("QUELMAR", "bad_login", "1700000000"));
        EXPECT_TRUE(store.write("OTHER", "GAME_VER", "other"));
        EXPECT_TRUE(store.write("QUELMAR", "GAME_VER", "2.0.2"));
    }
    UserStore reopened(dir / "QUELMAR/registry.ini");
    EXPECT_EQ(reopened.read("QUELMAR", "GAME_VER"), "2.0.2");
    EXPECT_EQ(reopened.read("QUELMAR", "bad_login"), "1700000000");
    // The same name under another key is a separate value, untouched by the later write to
    // QUELMAR.
    EXPECT_EQ(reopened.read("OTHER", "GAME_VER"), "other");
    EXPECT_EQ(reopened.read("QUELMAR", "missing"), std::nullopt);
}

TEST(UserStore, KeepsAwkwardValuesExactly) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    // These would upset a plain line-based file: line breaks, a backslash followed by n, a text
    // like a section header, an equals sign and outer spaces. An empty value must also stay
    // distinct from a missing one.
    const std::string values[] = {"", "line\nbreak\r\n", "back\\slash\\n", "[section]", "a = b", " padded ",
                                  "\xC3\xA9t\xC3\xA9"};
    for (const auto& value : values) {
        ASSERT_TRUE(store.write("K", "v", value));
        EXPECT_EQ(store.read("K", "v"), value);
        EXPECT_EQ(store.read("K", "other"), std::nullopt);
    }
    // The explicit length 8 keeps the zero byte in the string; the store keeps only the part
    // before it.
    ASSERT_TRUE(store.write("K", "v", std::string("cut\0here", 8)));
    EXPECT_EQ(store.read("K", "v"), "cut");
}

TEST(UserStore, FileIsPrivateToItsOwner) {
    TempFolder dir;
    UserStore store(dir / "QUELMAR/registry.ini");
    ASSERT_TRUE(store.write("QUELMAR", "GAME_VER", "1"));
    struct stat info {};
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(UserStore, FailedWriteKeepsTheOldFile) {
    TempFolder dir;
    writeFile(dir / "blocker", "not a folder");
    // A plain file stands where the store needs a folder, so the write cannot succeed.
    UserStore blocked(dir / "blocker/registry.ini");
    EXPECT_FALSE(blocked.write("QUELMAR", "GAME_VER", "1"));
    EXPECT_EQ(readFile(dir / "blocker"), "not a folder");
}

TEST(UserStore, DefaultPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv runs, because that call may invalidate the text getenv returned. The
    // pointer itself then only tells whether the variable was set.
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(UserStore::defaultPath(), "/tmp/cfg/QUELMAR/registry.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(UserStore::defaultPath(), "/home/player/.config/QUELMAR/registry.ini");
    if (saved) ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}
