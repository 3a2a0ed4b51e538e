/*
 * Checks the path and file helpers on real folders made for each test. The helpers work on path
 * strings, where a trailing slash decides whether the last name counts as a folder. The later
 * tests concern links: folders below a root may not be reached through one, and openNoFollow
 * guards the last name, so the two complete each other.
 */
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(ParentFolder, KeepsEverythingUpToTheLastSlash) {
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/games/halvory/data/a.pak", "/games/halvory/data/"},
        {"/games/halvory/", "/games/halvory/"},
        {"data/a.pak", "data/"},
        {"a.pak", ""},
        {"", ""},
        {"/", "/"},
        {"data\\a.pak", ""},  // a backslash is no separator here
    };
    for (const auto& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
}

TEST(FileExists, IsTrueOnlyForThingsThatAreNotFolders) {
    TempFolder dir;
    writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    // The link counts as existing because its target is a file.
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(fileExists(dir / "file"));
    EXPECT_TRUE(fileExists(dir / "link"));
    EXPECT_FALSE(fileExists(dir / "folder"));
    EXPECT_FALSE(fileExists(dir / "missing"));
    EXPECT_FALSE(fileExists(""));
}

TEST(LastWriteTime, IsTheModificationTimeAsAFileTimeCount) {
    TempFolder dir;
    writeFile(dir / "file", "x");
    // 2021-01-01 00:00:00.1234567 UTC
    struct timespec times[2] = {{1609459200, 123456789}, {1609459200, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
    // The 11644473600 seconds from 1601 to 1970 are added to 1609459200, giving 13253932800
    // seconds or 132539328000000000 units of 100 ns. The 123456789 ns add 1234567 units, and the
    // last 89 ns are dropped.
    EXPECT_EQ(lastWriteTime(dir / "file"), 132539328001234567ULL);
    EXPECT_EQ(lastWriteTime(dir / "missing"), 0U);
}

TEST(FileTimeFromUnix, CountsHundredNanosecondsSince1601) {
    EXPECT_EQ(fileTimeFromUnix(0, 0), 116444736000000000ULL);
    // 199 ns hold one full unit, so the rest is cut off, not rounded up.
    EXPECT_EQ(fileTimeFromUnix(0, 199), 116444736000000001ULL);
    EXPECT_EQ(fileTimeFromUnix(-11644473600LL, 0), 0U);
    EXPECT_EQ(fileTimeFromUnix(-11644473601LL, 0), 0U);  // before 1601: no negative counts
}

TEST(CreateDirectories, CreatesEachFolderBeforeASlashOnly) {
    TempFolder dir;
    EXPECT_TRUE(createDirectories(dir / "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));

    // The last name has no slash after it, so it is taken for a file and not created.
    EXPECT_TRUE(createDirectories(dir / "x/y/file.pak"));
    EXPECT_TRUE(fs::is_directory(dir / "x/y"));
    EXPECT_FALSE(fs::exists(dir / "x/y/file.pak"));

    EXPECT_TRUE(createDirectories(dir / "a/b/c/"));  // existing folders are fine
    // Without a slash there is no folder to make, which counts as success.
    EXPECT_TRUE(createDirectories("no-slash-at-all"));
    EXPECT_FALSE(fs::exists("no-slash-at-all"));
}

TEST(CreateDirectories, FailsWhereAFileStandsInTheWay) {
    TempFolder dir;
    writeFile(dir / "blocker", "x");
    EXPECT_FALSE(createDirectories(dir / "blocker/"));
    EXPECT_FALSE(createDirectories(dir / "blocker/inner/"));
    EXPECT_EQ(readFile(dir / "blocker"), "x");
}

// A game folder holding a real folder, a link to a folder outside, a link to
// a file outside and a plain file; the game folder itself is reached through
// a link, which is the player's choice and allowed.
TEST(FoldersBelow, RefuseLinksAndFilesBelowTheRootOnly) {
    TempFolder dir;
    fs::create_directories(dir / "real/game/data");
    fs::create_directories(dir / "outside");
    writeFile(dir / "outside/victim", "x");
    fs::create_directory_symlink(dir / "real/game", dir / "game");
    fs::create_directory_symlink(dir / "outside", dir / "real/game/linked");
    fs::create_symlink(dir / "outside/victim", dir / "real/game/file-link");
    writeFile(dir / "real/game/plain", "x");
    // The trailing slash lets the case paths be appended directly. This root passes through the
    // link, so the accepted rows also show that links in the root itself do not matter.
    const std::string root = dir / "game/";
    struct Case {
        const char* path;
        bool plain;
    } cases[] = {
        {"data/a.bin", true},
        {"data/new/deeper/a.bin", true},
        {"a.bin", true},
        {"data//a.bin", true},
        {"linked/a.bin", false},
        {"linked/new/a.bin", false},
        {"data/../linked/a.bin", false},
        {"file-link/a.bin", false},
        {"plain/a.bin", false},
    };
    for (const auto& c : cases) {
        // The check runs before the creating call, so "data/new/deeper" is accepted while it does
        // not exist yet: missing folders are no obstacle.
        EXPECT_EQ(foldersBelowArePlain(root, root + c.path), c.plain) << c.path;
        EXPECT_EQ(createFoldersBelow(root, root + c.path), c.plain) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(dir / "real/game/data/new/deeper"));
    // Only victim may be there. A second entry would mean that "linked/new" had been created
    // through the link, outside the game folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
    // A path that does not start with the root is refused.
    EXPECT_FALSE(foldersBelowArePlain(root, dir / "elsewhere/a.bin"));
}

TEST(OpenNoFollow, RefusesALinkInTheLastNameOnly) {
    TempFolder dir;
    writeFile(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_directory_symlink(dir.path(), dir / "folder-link");
    EXPECT_TRUE(openNoFollow(dir / "target", O_RDONLY));
    // O_TRUNC makes a mistake visible: had the link been followed, the target would now be empty,
    // which the read below rules out.
    EXPECT_FALSE(openNoFollow(dir / "link", O_WRONLY | O_TRUNC));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readFile(dir / "target"), "x");
    EXPECT_TRUE(openNoFollow(dir / "folder-link/target", O_RDONLY));  // folders are createFoldersBelow's part
}
