/*
 * Checks the manifest that names, for each file, its chunk index and its pack. Valid entries must
 * survive writing and reading, while a malformed line is dropped and reported without stopping the
 * parse. Unlike a whole-file refusal, the result is therefore a list of entries together with a
 * list of problems.
 */
#include "published/chunk_manifest.h"

#include <gtest/gtest.h>

TEST(ChunkManifest, WhatIsWrittenReadsBackTheSame) {
    const std::vector<ChunkedFile> files = {
        {"data\\pack01.pak", std::string(32, 'c'), std::string(64, '1'), 1234, std::string(64, '2'), 987654321},
        {"maps.bin", std::string(32, 'd'), std::string(64, '3'), 99, std::string(64, '4'), 5}};
    const std::string text = chunkManifestText(files);
    // A line has six fields: name, MD5, index path, index size, pack path, pack size. The entry
    // holds bare digests; the writer adds "chunks/" and the suffix, and the parser strips them
    // again.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "data\\pack01.pak|" + std::string(32, 'c') + "|chunks/" +
                                                     std::string(64, '1') + ".idx|1234|chunks/" + std::string(64, '2') +
                                                     ".pack|987654321");
    std::vector<std::string> problems;
    EXPECT_EQ(parseChunkManifest(text, problems), files);
    EXPECT_TRUE(problems.empty());
}

// A line that names a path outside "chunks/", or fields that are none, is
// left out with its reason; the good lines around it stay.
TEST(ChunkManifest, LeavesOutLinesOfAnyOtherShape) {
    const std::string md5(32, 'e'), sha(64, 'f');
    const std::string good = "a.bin|" + md5 + "|chunks/" + sha + ".idx|10|chunks/" + sha + ".pack|20\r\n";
    // Each line breaks one rule. In the second, "../" plus the digest less three characters is
    // still 64 characters long, so a length check alone would let it through.
    const std::string bad[] = {
        "a.bin|" + md5 + "|../outside/" + sha + ".idx|10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/../" + sha.substr(3) + ".idx|10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/" + sha + ".pack|10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/" + std::string(64, 'F') + ".idx|10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/" + sha + ".idx|-10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/" + sha + ".idx|10|chunks/" + sha + ".pack|99999999999999999999",
        "a.bin|" + std::string(31, 'e') + "|chunks/" + sha + ".idx|10|chunks/" + sha + ".pack|20",
        "|" + md5 + "|chunks/" + sha + ".idx|10|chunks/" + sha + ".pack|20",
        "a.bin|" + md5 + "|chunks/" + sha + ".idx|10|chunks/" + sha + ".pack|20|more",
    };
    for (const auto& line : bad) {
        SCOPED_TRACE(line);
        std::vector<std::string> problems;
        const auto files = parseChunkManifest(good + line + "\r\n" + good, problems);
        // The good line appears twice and both copies are kept, so repeated entries are not
        // merged.
        EXPECT_EQ(files.size(), 2u);
        ASSERT_EQ(problems.size(), 1u);
        // rfind with position 0 is a prefix test. The number counts from 1, and the bad line sits
        // between two good ones.
        EXPECT_EQ(problems[0].rfind("line 2 is not", 0), 0u) << problems[0];
    }
}
