#include "platform/file_operations.h"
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
    EXPECT_EQ(lastWriteTime(dir / "file"), 132539328001234567ULL);
    EXPECT_EQ(lastWriteTime(dir / "missing"), 0U);
}

TEST(FileTimeFromUnix, CountsHundredNanosecondsSince1601) {
    EXPECT_EQ(fileTimeFromUnix(0, 0), 116444736000000000ULL);
    EXPECT_EQ(fileTimeFromUnix(0, 199), 116444736000000001ULL);
    EXPECT_EQ(fileTimeFromUnix(-11644473600LL, 0), 0U);
    EXPECT_EQ(fileTimeFromUnix(-11644473601LL, 0), 0U);  // before 1601: no negative counts
}

TEST(CreateDirectories, CreatesEachFolderBeforeASlashOnly) {
    TempFolder dir;
    EXPECT_TRUE(createDirectories(dir / "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));

    EXPECT_TRUE(createDirectories(dir / "x/y/file.pak"));
    EXPECT_TRUE(fs::is_directory(dir / "x/y"));
    EXPECT_FALSE(fs::exists(dir / "x/y/file.pak"));

    EXPECT_TRUE(createDirectories(dir / "a/b/c/"));  // existing folders are fine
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
