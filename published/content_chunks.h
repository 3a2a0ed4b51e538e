#pragma once

#include <cstddef>
#include <cstdint>

// Content-defined chunk boundaries: where a chunk ends depends only on the
// bytes just before it, so an insertion or a deletion moves the boundaries
// near it and leaves every other chunk as it was. Publisher and launcher must
// cut alike, so the table and the masks below are part of the chunk format.
struct ChunkSizes {
    std::size_t smallest = 64 * 1024;
    std::size_t usual = 256 * 1024;  // a power of two
    std::size_t largest = 1024 * 1024;
    // Bits by which a cut is made harder before the usual size and easier
    // after it. 0: one mask throughout, so that after an edit the cuts fall
    // where they fell before within a chunk or two.
    int normalisation = 2;
    bool operator==(const ChunkSizes&) const = default;
};

// The length of the chunk that starts at data, given the `available` bytes
// from there: all of them when they are fewer than sizes.smallest (the
// file's last chunk), otherwise between smallest and largest. A caller
// that streams a file hands over at least sizes.largest bytes while it has
// them, which gives the same cuts as the whole file at once.
std::size_t nextChunkLength(const std::uint8_t* data, std::size_t available, const ChunkSizes& sizes = {});
