/*
 * Compares ListedFiles, which answers from folder listings, with fileExists, which is taken as the
 * reference. Where a folder cannot be listed, the answer still has to be right.
 */
#include "platform/listed_files.h"
#include "platform/file_operations.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The listing must say what a stat per name says, for every kind of name.
TEST(ListedFiles, AnswersAsFileExistsDoes) {
    TempFolder dir;
    fs::create_directories(dir / "data/maps");
    writeFile(dir / "data/a.pak", "x");
    writeFile(dir / "data/maps/m.bin", "x");
    fs::create_directory(dir / "data/folder");
    ::mkfifo((dir / "data/pipe").c_str(), 0644);
    fs::create_symlink(dir / "data/a.pak", dir / "data/link-to-file");
    fs::create_symlink(dir / "data/folder", dir / "data/link-to-folder");
    fs::create_symlink(dir / "data/gone", dir / "data/broken-link");
    fs::create_symlink(dir / "data/maps", dir / "linked-maps");
    // Links need their target looked up, since a listing shows only the link itself. The names
    // with dots, a trailing slash or a file used as a folder are resolved by the system and may
    // not appear in a listing in that form.
    const char* names[] = {
        "data/a.pak",          "data/maps/m.bin",  "data/folder",       "data/pipe",    "data/link-to-file",
        "data/link-to-folder", "data/broken-link", "linked-maps/m.bin", "data/missing", "nowhere/a.pak",
        "data/a.pak/below",    "data/./a.pak",     "data/..",           "data/",        "data/maps/../a.pak"};
    ListedFiles listed;
    for (const char* name : names) {
        const std::string path = dir / name;
        EXPECT_EQ(listed.fileExists(path), fileExists(path)) << name;
        // The second question may be answered from what the first one left behind, and must not
        // differ.
        EXPECT_EQ(listed.fileExists(path), fileExists(path)) << name << ", asked again";
    }
}

// A folder that can be entered but not read is left to stat.
TEST(ListedFiles, AFolderThatCannotBeReadIsLeftToStat) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempFolder dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked/a.pak", "x");
    ::chmod((dir / "locked").c_str(), 0111);
    // Mode 0111 allows looking up a known name but not listing the folder, so an empty or failed
    // listing must not be taken for "no such file".
    ListedFiles listed;
    EXPECT_TRUE(listed.fileExists(dir / "locked/a.pak"));
    EXPECT_FALSE(listed.fileExists(dir / "locked/b.pak"));
    ::chmod((dir / "locked").c_str(), 0755);
}
