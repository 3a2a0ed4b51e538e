/*
 * Checks that an atomic write replaces a file completely, creates missing folders and leaves an
 * obstacle untouched when it fails.
 */
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
    TempFolder dir;
    // The old text is longer than the new, so overwriting in place without shortening would leave
    // a visible tail.
    writeFile(dir / "list.txt", "a much longer old content");
    ASSERT_TRUE(writeFileAtomically(dir / "list.txt", "new"));
    EXPECT_EQ(readFile(dir / "list.txt"), "new");
    // One entry means that only list.txt remains.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, CreatesMissingFoldersAndFailsCleanly) {
    TempFolder dir;
    EXPECT_TRUE(writeFileAtomically(dir / "a/b/c.txt", "x"));
    EXPECT_EQ(readFile(dir / "a/b/c.txt"), "x");

    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(writeFileAtomically(dir / "folder", "x"));  // a folder cannot be replaced by a file
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}
