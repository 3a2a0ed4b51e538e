/*
 * Sums and lookups over a plan's chunks, and the grouping that turns the missing ones into pack
 * ranges. groupMissing rebuilds pieces from each chunk's source and inPlace, so fetchBytes and
 * pieceAt reflect those marks only as they stood at its last call.
 */
#include "update/delta_plan.h"

#include <algorithm>

std::uint64_t DeltaPlan::fetchBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& piece : pieces) bytes += piece.pack.length();
    return bytes;
}

std::uint64_t DeltaPlan::heldBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& chunk : chunks)
        if (chunk.inPlace || chunk.source != SIZE_MAX) bytes += chunk.entry.length;
    return bytes;
}

const DeltaPlan::Piece* DeltaPlan::pieceAt(std::uint64_t first) const {
    // The binary search relies on pieces being sorted by the start of their pack range.
    auto found = std::lower_bound(pieces.begin(), pieces.end(), first,
                                  [](const Piece& piece, std::uint64_t at) { return piece.pack.first < at; });
    return found != pieces.end() && found->pack.first == first ? &*found : nullptr;
}

void DeltaPlan::groupMissing(std::uint64_t maxBytes) {
    pieces.clear();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        if (chunk.source != SIZE_MAX || chunk.inPlace) continue;
        const ChunkEntry& entry = chunk.entry;
        // Neighbours in the file are neighbours in the pack: one request.
        if (!pieces.empty()) {
            Piece& last = pieces.back();
            const bool adjacent = last.first + last.count == i && last.pack.last + 1 == entry.packOffset;
            // With maxBytes 100 and adjacent pack lengths 40, 50 and 30, the first two share a
            // piece of 90 bytes; the third would make 120 and starts its own.
            if (adjacent && last.pack.length() + entry.packLength <= maxBytes) {
                last.pack.last += entry.packLength;
                ++last.count;
                continue;
            }
        }
        pieces.push_back({ByteRange::ofLength(entry.packOffset, entry.packLength), i, 1});
    }
}
