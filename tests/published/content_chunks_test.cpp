#include "published/content_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

std::vector<std::string> chunksOf(const std::string& file) {
    std::vector<std::string> chunks;
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t length = nextChunkLength(data + at, file.size() - at);
        chunks.push_back(file.substr(at, length));
        at += length;
    }
    return chunks;
}

// The bytes of the new file in chunks the old file does not have: what a
// launcher holding the old file fetches.
std::size_t bytesToFetch(const std::string& before, const std::string& after) {
    const auto held = chunksOf(before);
    const std::set<std::string> have(held.begin(), held.end());
    std::size_t missing = 0;
    for (const auto& chunk : chunksOf(after))
        if (!have.contains(chunk)) missing += chunk.size();
    return missing;
}

}  // namespace

TEST(ContentChunks, EveryChunkButTheLastIsBetweenTheSmallestAndLargestSize) {
    const std::string file = randomBytes(24 << 20, 1);
    const ChunkSizes sizes;
    const auto chunks = chunksOf(file);
    std::size_t total = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        total += chunks[i].size();
        EXPECT_LE(chunks[i].size(), sizes.largest);
        if (i + 1 < chunks.size()) {
            EXPECT_GE(chunks[i].size(), sizes.smallest);
        }
    }
    EXPECT_EQ(total, file.size());
    const std::size_t mean = file.size() / chunks.size();
    EXPECT_GT(mean, sizes.usual / 2);
    EXPECT_LT(mean, sizes.usual * 2);
    EXPECT_EQ(chunksOf(file), chunks);  // the same cuts every time
    EXPECT_EQ(nextChunkLength(nullptr, 0), 0u);
}

// An edit moves only the boundaries near it: a launcher holding the old
// file fetches about the edited bytes and a chunk or two around each place.
TEST(ContentChunks, BoundariesSurviveEditsAwayFromThem) {
    const std::string base = randomBytes(16 << 20, 2);
    const std::size_t largest = ChunkSizes{}.largest;
    struct Edit {
        const char* what;
        std::string after;
        std::size_t places;   // edited places
        std::size_t changed;  // bytes changed or added there
    };
    std::string scattered = base;
    for (std::size_t i = 0; i < 20; ++i) scattered[(i * 7919 + 13) * 811 % scattered.size()] ^= 0x5a;
    std::string replaced = base;
    replaced.replace(5 << 20, 1 << 20, randomBytes(1 << 20, 3));
    const Edit edits[] = {
        {"1 KiB inserted near the start", base.substr(0, 4096) + randomBytes(1024, 4) + base.substr(4096), 1, 1024},
        {"1 KiB deleted in the middle", base.substr(0, 8 << 20) + base.substr((8 << 20) + 1024), 1, 0},
        {"20 bytes changed in scattered places", scattered, 20, 20},
        {"a 1 MiB region replaced", replaced, 1, 1 << 20},
        {"1 MiB appended", base + randomBytes(1 << 20, 5), 1, 1 << 20},
        {"nothing changed", base, 0, 0},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        EXPECT_LE(bytesToFetch(base, edit.after), edit.changed + edit.places * 2 * largest);
    }
}
