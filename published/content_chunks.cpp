#include "published/content_chunks.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

// A fixed table of random 64-bit words (splitmix64 from a fixed seed): the
// gear hash adds one per byte and shifts, so its top bits depend on the
// last 64 bytes alone.
constexpr std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0x48616c766f727921ULL;
    for (auto& word : gear) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        word = z ^ (z >> 31);
    }
    return gear;
}
constexpr std::array<std::uint64_t, 256> kGear = makeGear();

// The top `bits` bits of the hash.
constexpr std::uint64_t topBits(int bits) { return bits <= 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

}  // namespace

std::size_t nextChunkLength(const std::uint8_t* data, std::size_t available, const ChunkSizes& sizes) {
    if (available <= sizes.smallest) return available;
    const std::size_t end = std::min(available, sizes.largest);
    const std::size_t usual = std::min(end, sizes.usual);
    // Normalised chunking: a cut is harder before the usual size and easier
    // after it, which gathers chunk sizes around it.
    const int bits = std::bit_width(sizes.usual) - 1;
    const std::uint64_t harder = topBits(bits + sizes.normalisation), easier = topBits(bits - sizes.normalisation);
    std::uint64_t hash = 0;
    std::size_t i = sizes.smallest;
    // The hash starts 64 bytes before the first place a cut may fall, so that
    // a cut depends only on the bytes before it, never on where the chunk began.
    for (std::size_t k = sizes.smallest >= 64 ? sizes.smallest - 64 : 0; k < i; ++k)
        hash = (hash << 1) + kGear[data[k]];
    for (; i < usual; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & harder) == 0) return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & easier) == 0) return i + 1;
    }
    return end;
}
