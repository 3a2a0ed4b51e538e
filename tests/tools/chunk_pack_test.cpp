/*
 * Packs a file with writeChunkPack and then rebuilds it from the pack and its index alone, as a
 * reader would. The index also goes through its text form and back before it is used. Sizes,
 * digests and the joined chunks are compared with the input, once for a mixed file and once for an
 * empty one.
 */
#include "tools/publisher/chunk_pack.h"

#include "net/sha256_digest.h"
#include "platform/file_operations.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fcntl.h>

#include <random>

using namespace publisher;

// Every chunk is one range of the pack that decompresses alone into the
// bytes its index line names; together they are the file.
TEST(ChunkPack, EachChunkIsOneRangeThatDecompressesAlone) {
    TempFolder dir;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::string file;
    for (int i = 0; i < 40000; ++i) file += "texture row " + std::to_string(i % 300) + "\n";  // compresses
    for (int i = 0; i < 3 << 20; ++i) file += static_cast<char>(random());                    // does not
    for (const std::string& content : {file, std::string()}) {
        SCOPED_TRACE(content.size());
        writeFile(dir / "data.pak", content);
        UniqueFd pack(::open((dir / "data.pak.chunks").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(pack);
        const ChunkIndex index = writeChunkPack(dir / "data.pak", pack.get()).index;
        // Closes the pack before it is read back by name below.
        pack.reset();
        std::string problem;
        ASSERT_EQ(parseChunkIndex(chunkIndexText(index), problem), index) << problem;
        const std::string packed = readFile(dir / "data.pak.chunks");
        ASSERT_EQ(packed.size(), index.packSize);
        std::string rebuilt;
        for (const auto& chunk : index.chunks) {
            std::string bytes(chunk.length, '\0');
            // On failure ZSTD_decompress returns an error code, a value near the top of size_t, so
            // comparing with the chunk's length catches that too.
            const std::size_t got =
                ZSTD_decompress(bytes.data(), bytes.size(), packed.data() + chunk.packOffset, chunk.packLength);
            ASSERT_EQ(got, chunk.length);
            EXPECT_EQ(sha256Hex(bytes), chunk.sha256);
            rebuilt += bytes;
        }
        EXPECT_EQ(rebuilt, content);
        if (!content.empty()) {
            // The rows are 625,260 bytes of text and the noise 3,145,728, so savings on the text
            // must outweigh what the noise costs in framing.
            EXPECT_LT(index.packSize, content.size());  // the text part shrank
            EXPECT_GT(index.chunks.size(), 4u);
        }
    }
}
