// What the chunk store's cut costs a player for a scattered edit of a large
// file, per usual chunk size: a file of random bytes, then the same with a
// share of it changed in place in a number of places; the chunks of the new
// version the old one lacks, compressed alone as the publisher stores them
// (what a launcher holding the old version fetches), and the release index
// naming the new version (which it fetches as well).
// Usage: publish_chunk_sizes BYTES PLACES PERCENT USUAL_KIB...
// Prints one line per size: "usual <KiB> chunks <n> fetched <n> <bytes> index <bytes>".
#include "published/content_chunks.h"
#include "published/release_index.h"

#include <openssl/evp.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::string sha256Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

struct Chunk {
    std::string sha256;
    std::size_t offset = 0, length = 0;
};

std::vector<Chunk> cut(const std::vector<std::uint8_t>& file, const ChunkSizes& sizes) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t length = nextChunkLength(file.data() + at, file.size() - at, sizes);
        chunks.push_back({sha256Hex(file.data() + at, length), at, length});
        at += length;
    }
    return chunks;
}

std::vector<std::uint8_t> noise(std::size_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<std::uint8_t>(state >> (8 * k));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s BYTES PLACES PERCENT USUAL_KIB...\n", argv[0]);
        return 2;
    }
    const std::size_t size = std::strtoull(argv[1], nullptr, 10);
    const std::size_t places = std::strtoull(argv[2], nullptr, 10);
    const double percent = std::strtod(argv[3], nullptr);
    const std::vector<std::uint8_t> before = noise(size, 20270101);
    std::vector<std::uint8_t> after = before;
    // Equal runs of new bytes, spread evenly over the file.
    const auto run =
        static_cast<std::size_t>(static_cast<double>(size) * percent / 100.0 / static_cast<double>(places));
    const std::vector<std::uint8_t> fresh = noise(run * places, 7);
    for (std::size_t p = 0; p < places; ++p) {
        const std::size_t at = (2 * p + 1) * (size / (2 * places)) - run / 2;
        std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(p * run),
                  fresh.begin() + static_cast<std::ptrdiff_t>((p + 1) * run),
                  after.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::vector<char> packed(ZSTD_compressBound(4 << 20));
    for (int a = 4; a < argc; ++a) {
        const std::size_t usual = std::strtoull(argv[a], nullptr, 10) * 1024;
        const ChunkSizes sizes{usual / 4, usual, usual * 4, kStoreChunkSizes.normalisation};  // as kStoreChunkSizes
        std::set<std::string> held;
        for (const auto& chunk : cut(before, sizes)) held.insert(chunk.sha256);
        const std::vector<Chunk> chunks = cut(after, sizes);
        ReleaseIndex index;
        index.sizes = sizes;
        StoredFile file;
        file.md5 = std::string(32, '0');
        file.size = after.size();
        std::size_t fetched = 0;
        std::uint64_t fetchedBytes = 0, packOffset = 0;
        for (const auto& chunk : chunks) {
            const std::size_t length =
                ZSTD_compressCCtx(context, packed.data(), packed.size(), after.data() + chunk.offset, chunk.length, 3);
            if (!held.contains(chunk.sha256)) {
                ++fetched;
                fetchedBytes += length;
            }
            file.chunks.push_back({chunk.sha256, chunk.length, 0, packOffset, length});
            packOffset += length;
        }
        index.packs.push_back({std::string(64, 'a'), packOffset});
        index.files.push_back(std::move(file));
        const std::string indexFile = compressReleaseIndex(releaseIndexText(index));
        std::printf("usual %zu chunks %zu fetched %zu %llu index %zu\n", usual / 1024, chunks.size(), fetched,
                    static_cast<unsigned long long>(fetchedBytes), indexFile.size());
    }
    ZSTD_freeCCtx(context);
    return 0;
}
