/*
 * Fixes the exact reading of file list lines, odd ones included, and the writing that must match
 * it. A line is name, MD5 and size, with an optional archive path in brackets after the size. The
 * single-line cases set the rules, and the whole-text tests then show that they hold across line
 * ends, skipped lines and a full write and read. A last test covers which names count as resource
 * archives.
 */
#include "published/file_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// Lets a failed comparison print the entry's fields instead of its raw bytes.
static std::ostream& operator<<(std::ostream& out, const ListEntry& e) {
    return out << "{" << e.name << " | " << e.md5 << " | " << e.size << " | "
               << (e.archive ? "[" + *e.archive + "]" : std::string("none")) << "}";
}

namespace {
// Mixed case on purpose: the digest must come back exactly as written, not folded to one case.
const std::string kMd5 = "0123456789ABCDEF0123456789abcdef";
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
}  // namespace

TEST(FileList, ReadsTheEntryOfEachLineOfThreeFields) {
    // The archive runs from the first "[" of the third field to the next "]", so "9[a[b]c]" gives
    // "a[b". Empty brackets give an empty archive, which differs from none. One bar at the very
    // end is tolerated, but "3|\r" is refused because the carriage return makes a fourth field.
    struct Case {
        std::string line;
        std::optional<ListEntry> entry;
    } cases[] = {
        {"a\\b.dat|" + kMd5 + "|17", ListEntry{"a\\b.dat", kMd5, 17, std::nullopt}},
        {"a\\c.dat|" + kMd5 + "|17[x/y.zip]\r", ListEntry{"a\\c.dat", kMd5, 17, "x/y.zip"}},
        {"plain|" + kMd5 + "|17\r", ListEntry{"plain", kMd5, 17, std::nullopt}},
        {"odd|" + kMd5 + "|[x.zip]17", ListEntry{"odd", kMd5, 0, "x.zip"}},
        {"open|" + kMd5 + "|9[never closed", ListEntry{"open", kMd5, 9, std::nullopt}},
        {"empty archive|" + kMd5 + "|9[]", ListEntry{"empty archive", kMd5, 9, ""}},
        {"nested|" + kMd5 + "|9[a[b]c]", ListEntry{"nested", kMd5, 9, "a[b"}},
        {"bar at the end|" + kMd5 + "|3|", ListEntry{"bar at the end", kMd5, 3, std::nullopt}},
        {"||5", ListEntry{"", "", 5, std::nullopt}},
        // The size as strtoull reads it: blanks and a sign before, anything after.
        {"n|m| 12 bytes", ListEntry{"n", "m", 12, std::nullopt}},
        {"n|m|-1", ListEntry{"n", "m", kLargest, std::nullopt}},
        {"n|m|99999999999999999999999", ListEntry{"n", "m", kLargest, std::nullopt}},
        {"n|m|size", ListEntry{"n", "m", 0, std::nullopt}},
        {"four|" + kMd5 + "|1|extra", std::nullopt},
        {"bar and CR|" + kMd5 + "|3|\r", std::nullopt},
        {"two|" + kMd5, std::nullopt},
        {"n|m|", std::nullopt},
        {"# a comment", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(listEntryOf(c.line), c.entry) << c.line;
}

TEST(FileList, ReadsEveryLineInOrderWhateverItsEnd) {
    // Mixes CR LF, bare LF, a blank line, a line that is no entry and a last line without an end;
    // the unusable lines vanish without disturbing the order.
    const std::string text = "a|" + kMd5 + "|1\r\n\nnot an entry\nb|" + kMd5 + "|2[b.zip]\nc|" + kMd5 + "|3";
    std::vector<ListEntry> expected{
        {"a", kMd5, 1, std::nullopt}, {"b", kMd5, 2, "b.zip"}, {"c", kMd5, 3, std::nullopt}};
    EXPECT_EQ(readFileList(text), expected);
    EXPECT_EQ(readFileList(""), std::vector<ListEntry>{});
}

// What the publisher writes, the launcher reads back the same.
TEST(FileList, WhatIsWrittenReadsBackTheSame) {
    // The sizes 2^63 and 2^64 - 1 would not survive a signed 64-bit parse. A "[" in the name does
    // no harm, since the archive is looked for only in the size field.
    const std::vector<ListEntry> entries = {
        {"Kelvo.exe", kMd5, 123456, std::nullopt},
        {"data\\maps\\a.bin", kMd5, 17, "data/maps/a.bin.zip"},
        {"data\\maps\\b.bin", kMd5, 17, "data/maps/b.bin.0123456789abcdef.zip"},
        {"data\\Resource\\ui.zip", kMd5, 5, std::nullopt},
        {"empty.txt", kMd5, 0, "empty.txt.zip"},
        {"big.pak", kMd5, kLargest, "big.pak.zip"},
        {"half.pak", kMd5, std::uint64_t{1} << 63, std::nullopt},
        {"with space\\[x.dat", kMd5, 1, "with space/[x.dat.zip"},
        {"\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.map", kMd5, 9, std::nullopt},
    };
    const std::string text = fileListText(entries);
    EXPECT_EQ(readFileList(text), entries);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Kelvo.exe|" + kMd5 + "|123456\r\n");
    EXPECT_EQ(fileListLine(entries[1]), "data\\maps\\a.bin|" + kMd5 + "|17[data/maps/a.bin.zip]");
    for (const auto& entry : entries) EXPECT_EQ(listEntryOf(fileListLine(entry)), entry);
}

TEST(FileList, AResourceArchiveIsAZipThatSaysSo) {
    // The word "resource" may stand anywhere in the path and in any case, but the name must end in
    // lower-case ".zip".
    struct Case {
        const char* name;
        bool resource;
    } cases[] = {
        {"data\\Resource\\ui.zip", true},  {"resources.zip", true},     {"RESOURCE\\x.zip", true},
        {"data\\resource\\ui.ZIP", false},  // ".ZIP" is not ".zip"
        {"data\\ui.zip", false},           {"resource.zip.bak", false}, {"resource", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isResourceArchive(c.name), c.resource) << c.name;
}
