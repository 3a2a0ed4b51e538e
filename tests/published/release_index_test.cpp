/*
 * Takes the release index through its forms: text and back, compressed bytes and back, tables
 * whose numbers disagree, and its one line in the chunk manifest. sample() supplies an index whose
 * ranges fit their packs; the first test writes it, reads it, compares, and only then moves the
 * result into the lookup and compresses the text. The refusal test feeds hand-written text to the
 * same parser and checks the reason as well as the refusal. The tests share nothing but constants,
 * so their order does not matter.
 */
#include "published/release_index.h"
#include "published/chunk_manifest.h"

#include <gtest/gtest.h>

namespace {

// The parentheses matter: they ask for a repeated character, where braces would make a string of
// two characters. The lengths are those of hex digests, 32 for the file names and 64 for chunks
// and packs.
const std::string kMd5a(32, 'a'), kMd5b(32, 'b'), kMd5c(32, 'c');
const std::string kSha1(64, '1'), kSha2(64, '2'), kPack(64, 'f');

// A chunk holds its digest, plain length, pack number, offset and packed length. The numbers must
// agree or the parser refuses the text: 12000 + 8000 makes the file's 20000, and pack 0 is used
// from 0 to 60 and from 60 to 3060, within its 10000 bytes.
ReleaseIndex sample() {
    ReleaseIndex index;
    index.sizes = {1024, 4096, 16384, 1};
    index.packs = {{kPack, 10000}, {std::string(64, 'e'), 500}};
    // The flag makes this a "one" line in the text, which has no place for a chunk digest, so the
    // digest has to stay empty to compare equal after reading.
    index.files.push_back({kMd5a, 100, true, {{"", 100, 0, 0, 60}}});
    index.files.push_back({kMd5b, 20000, false, {{kSha1, 12000, 0, 60, 3000}, {kSha2, 8000, 1, 0, 400}}});
    index.files.push_back({kMd5c, 0, false, {}});
    return index;
}

}  // namespace

TEST(ReleaseIndex, WhatIsWrittenReadsBackTheSameAndSmall) {
    const ReleaseIndex index = sample();
    const std::string text = releaseIndexText(index);
    // A range that continues its pack is written without its offset.
    EXPECT_NE(text.find("one " + kMd5a + " 100 0 - 60\n"), std::string::npos) << text;
    // The first range ended at 0 + 60 and this one starts at 60, hence the dash.
    EXPECT_NE(text.find(kSha1 + " 12000 0 - 3000\n"), std::string::npos) << text;
    std::string problem;
    auto read = parseReleaseIndex(text, problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(*read, index);
    // This empties *read, so the comparison with index has to come before it.
    const ReleaseFiles files(std::move(*read));
    ASSERT_NE(files.find(kMd5b), nullptr);
    EXPECT_EQ(files.find(kMd5b)->chunks.size(), 2u);
    EXPECT_EQ(files.find(std::string(32, 'd')), nullptr);

    auto compressed = compressReleaseIndex(text);
    EXPECT_EQ(decompressReleaseIndex(compressed, text.size()), text);
    // The second argument is a limit on the unpacked size: the exact size passes, one byte less is
    // refused.
    EXPECT_EQ(decompressReleaseIndex(compressed, text.size() - 1), std::nullopt);
    EXPECT_EQ(decompressReleaseIndex(compressed.substr(0, compressed.size() - 3), text.size()), std::nullopt);
    // The limit is raised by 10 here so that the trailing byte itself, not the size, is what gets
    // refused.
    EXPECT_EQ(decompressReleaseIndex(compressed + "x", text.size() + 10), std::nullopt);
    EXPECT_EQ(decompressReleaseIndex("not zstd", 100), std::nullopt);
}

// Indexes no publisher writes, each refused whole with its reason.
TEST(ReleaseIndex, RefusesTablesThatLie) {
    const std::string head =
        "halvory release index 1\nsizes 1024 4096 16384 0\narchives yes\npack " + kPack + " 10000\n";
    // With the head's pack of 10000 bytes, 9990 + 60 ends at 10050, and ranges 0 to 60 and 30 to
    // 90 overlap. In "a file named twice" the second range is 60 to 120, so the repeated name is
    // the only conflict.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"another header", "halvory release index 2\n", "does not begin"},
        {"chunk sizes of no cut", "halvory release index 1\nsizes 1024 3000 16384 0\narchives yes\n", "sizes"},
        {"a cut without its normalisation", "halvory release index 1\nsizes 1024 4096 16384\narchives yes\n", "sizes"},
        {"a line without its LF", head + "one " + kMd5a + " 100 0 0 60", "line feed"},
        {"a pack that is none", head + "one " + kMd5a + " 100 1 0 60\n", "pack"},
        {"past the pack's end", head + "one " + kMd5a + " 100 0 9990 60\n", "past the end"},
        {"packed far larger than its chunk", head + "one " + kMd5a + " 100 0 0 5000\n", "cannot hold"},
        {"one chunk larger than any", head + "one " + kMd5a + " 20000 0 0 600\n", "one chunk"},
        {"chunks short of the file", head + "file " + kMd5b + " 5000 1\n" + kSha1 + " 4000 0 0 100\n", "cover"},
        {"chunks past the file", head + "file " + kMd5b + " 5000 1\n" + kSha1 + " 6000 0 0 100\n", "does not fit"},
        {"a count larger than the file", head + "file " + kMd5b + " 2 3\n", "count"},
        {"a file named twice", head + "one " + kMd5a + " 100 0 0 60\none " + kMd5a + " 100 0 60 60\n", "twice"},
        {"a range that splits a chunk", head + "one " + kMd5a + " 100 0 0 60\none " + kMd5b + " 100 0 30 60\n",
         "split"},
        {"one range, two digests",
         head + "file " + kMd5a + " 2000 1\n" + kSha1 + " 2000 0 0 60\nfile " + kMd5b + " 2000 1\n" + kSha2 +
             " 2000 0 0 60\n",
         "two different"},
        {"one range, two lengths", head + "one " + kMd5a + " 100 0 0 60\none " + kMd5b + " 101 0 0 60\n",
         "two different"},
        {"a pack after the files", head + "one " + kMd5a + " 100 0 0 60\npack " + kPack + " 5\n", "before the files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_EQ(parseReleaseIndex(c.text, problem), std::nullopt);
        // Checking a piece of the reason keeps a case from passing because some other rule refused
        // its text first.
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
    // The same range named by two files as the same chunk is dedup, not a lie.
    std::string problem;
    EXPECT_TRUE(parseReleaseIndex(head + "file " + kMd5a + " 2000 1\n" + kSha1 + " 2000 0 0 60\nfile " + kMd5b +
                                      " 2000 1\n" + kSha1 + " 2000 0 0 60\n",
                                  problem))
        << problem;
}

// Launchers that know nothing of the release line pass over it; those that
// do find it, and the old lines read as before.
TEST(ReleaseIndex, TheManifestNamesItOnALineOfItsOwn) {
    const ReleaseIndexFile release{std::string(64, '9'), 1234, 99999};
    const std::vector<ChunkedFile> files = {{"maps.bin", kMd5a, std::string(64, '3'), 99, std::string(64, '4'), 5}};
    const std::string text = chunkManifestText(files, release);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "release|chunks/" + std::string(64, '9') + ".files|1234|99999");
    std::vector<std::string> problems;
    // The release line must neither turn up as a file nor be reported as a problem.
    EXPECT_EQ(parseChunkManifest(text, problems), files);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(releaseIndexOf(text), release);
    EXPECT_EQ(releaseIndexOf(chunkManifestText(files)), std::nullopt);
    // "../" and 61 digits make 64 characters, so a check of the name's length alone would let this
    // path through.
    EXPECT_EQ(releaseIndexOf("release|chunks/../" + std::string(61, '9') + ".files|1|2\r\n"), std::nullopt);
}
