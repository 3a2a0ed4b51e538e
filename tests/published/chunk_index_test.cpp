/*
 * Checks the text form of a chunk index in both directions: a written index must parse back equal,
 * and a malformed one must yield no index plus a message saying why. The refusal cases start from
 * the same valid header and first chunk line that the writer produces, then break one rule. The
 * expected messages are matched as fragments, so their wording is part of what is tested.
 */
#include "published/chunk_index.h"

#include <gtest/gtest.h>

namespace {

ChunkIndex sampleIndex() {
    ChunkIndex index;
    index.fileSize = 300000;
    index.packSize = 150000;
    // Each entry is digest, length in the file, offset in the pack, length in the pack. The
    // entries must tile both sizes exactly: 100000 + 200000 = 300000 in the file, and 0 + 60000 =
    // 60000, then 60000 + 90000 = 150000 in the pack.
    index.chunks = {{std::string(64, 'a'), 100000, 0, 60000}, {std::string(64, 'b'), 200000, 60000, 90000}};
    return index;
}

}  // namespace

TEST(ChunkIndex, WhatIsWrittenReadsBackTheSame) {
    const std::string text = chunkIndexText(sampleIndex());
    EXPECT_EQ(text, "halvory chunk index 1\nfile 300000 pack 150000\n" + std::string(64, 'a') + " 100000 0 60000\n" +
                        std::string(64, 'b') + " 200000 60000 90000\n");
    std::string problem;
    EXPECT_EQ(parseChunkIndex(text, problem), sampleIndex()) << problem;
    ChunkIndex empty;
    EXPECT_EQ(parseChunkIndex(chunkIndexText(empty), problem), empty) << problem;
}

// An index from a hostile or broken server is refused with its reason
// before any chunk is fetched or written on its word.
TEST(ChunkIndex, RefusesIndexesNoPublisherWrites) {
    const std::string a = std::string(64, 'a'), b = std::string(64, 'b');
    const std::string head = "halvory chunk index 1\nfile 300000 pack 150000\n";
    const std::string first = a + " 100000 0 60000\n";
    // Numbers are chosen so that the named rule is the one broken. The gap case still ends at
    // 70000 + 80000 = 150000, the pack's exact size. The short case also leaves 90000 pack bytes
    // unused, yet the message expected is the one about the file.
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"another format", "halvory chunk index 2\n", "does not begin with"},
        {"no sizes", "halvory chunk index 1\nfile 1\n", "second line"},
        {"chunks short of the file", head + first, "the chunks cover 100000 of the file's 300000 bytes"},
        {"chunks past the file", head + first + b + " 250000 60000 90000\n", "run past the file's end"},
        {"an empty chunk", head + a + " 0 0 1\n", "a chunk of 0 bytes"},
        {"an endless chunk", "halvory chunk index 1\nfile 4194304 pack 4194304\n" + a + " 4194304 0 4194304\n",
         "a chunk of 4194304 bytes"},
        {"overlapping pack ranges", head + first + b + " 200000 50000 100000\n", "overlap or gap"},
        {"a gap in the pack", head + first + b + " 200000 70000 80000\n", "overlap or gap"},
        {"a pack range past the pack", head + first + b + " 200000 60000 190000\n", "past the pack's end"},
        {"a pack range no chunk fits", head + a + " 1000 0 90000\n", "cannot hold a chunk of 1000"},
        {"a pack larger than its chunks", "halvory chunk index 1\nfile 100000 pack 150000\n" + first,
         "the chunks use 60000 of the pack's 150000 bytes"},
        {"a digest in capitals", head + std::string(64, 'A') + " 100000 0 60000\n", "is not '<sha256>"},
        {"a number with a sign", head + a + " +100000 0 60000\n", "is not '<sha256>"},
        {"a number past 64 bits", head + a + " 100000 0 99999999999999999999\n", "is not '<sha256>"},
        {"a last line without its end", head + first + b + " 200000 60000 90000", "does not end in a line feed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_FALSE(parseChunkIndex(c.text, problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}
