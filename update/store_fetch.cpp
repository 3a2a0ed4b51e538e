/*
 * Turns the chunks still unwritten in many files into one carrier record per pack. A first pass
 * groups them by pack and offset, collecting every place each chunk goes to; a second walks each
 * pack in offset order and merges neighbours into pieces. In a carrier's plan, chunks and
 * destinations run in parallel, and a piece names its run of chunks by first number and count.
 */
#include "update/store_fetch.h"

#include <algorithm>
#include <map>

namespace {

struct Wanted {
    DeltaPlan::Destination named;  // whose entry the range is checked by: one with a digest when any has
    std::vector<DeltaPlan::Destination> to;
};

const ChunkEntry& entryOf(const DeltaPlan::Destination& at) { return at.file->delta->chunks[at.chunk].entry; }

}  // namespace

void StoreFetch::carry(const std::vector<std::unique_ptr<FileRecord>>& files, std::uint64_t maxPiece,
                       std::uint64_t maxGap) {
    // Each call starts afresh: the records of an earlier call are destroyed here, so nothing may
    // still point to them.
    packs_.clear();
    const ReleaseIndex& index = release_->index();
    // Per pack, its wanted chunks by offset: a chunk two files share is one.
    std::map<std::uint32_t, std::map<std::uint64_t, Wanted>> wanted;
    for (const auto& owned : files) {
        FileRecord& file = *owned;
        if (!file.delta || !file.delta->fromStore || file.delta->failed || !file.delta->written) continue;
        const DeltaPlan& plan = *file.delta;
        for (std::size_t chunk = 0; chunk < plan.chunks.size(); ++chunk) {
            if (plan.written[chunk]) continue;
            const DeltaPlan::Chunk& planned = plan.chunks[chunk];
            // The second pass indexes the packs by this number unchecked, so one beyond the index
            // must stop here.
            if (planned.pack >= index.packs.size()) continue;
            Wanted& one = wanted[planned.pack][planned.entry.packOffset];
            // The first destination names the chunk until one with a digest comes along; after
            // that the name stays.
            if (one.to.empty() || (entryOf(one.named).sha256.empty() && !planned.entry.sha256.empty()))
                one.named = {&file, chunk};
            one.to.push_back({&file, chunk});
        }
    }
    for (auto& [pack, chunks] : wanted) {
        auto carrier = std::make_unique<FileRecord>();
        const StorePack& stored = index.packs[pack];
        carrier->name = carrier->archiveName = stored.path();
        carrier->size = stored.size;
        carrier->plan.length = stored.size;
        auto plan = std::make_unique<DeltaPlan>();
        plan->packPath = stored.path();
        plan->packSize = stored.size;
        for (auto& [offset, one] : chunks) {
            (void)offset;
            DeltaPlan::Chunk chunk = one.named.file->delta->chunks[one.named.chunk];
            chunk.offset = 0;
            // No valid index into sources: the carrier copies nothing from this computer.
            chunk.source = SIZE_MAX;
            const std::uint64_t end = chunk.entry.packOffset + chunk.entry.packLength;
            const std::size_t number = plan->chunks.size();
            if (!plan->pieces.empty()) {
                DeltaPlan::Piece& last = plan->pieces.back();
                // Ranges include their last byte: after one ending at 99, a chunk at 110 leaves a
                // gap of 10. The first comparison keeps the unsigned subtraction from wrapping
                // when a chunk starts inside the last range.
                const bool near =
                    chunk.entry.packOffset > last.pack.last && chunk.entry.packOffset - last.pack.last - 1 <= maxGap;
                // The merged length counts the gap too: a range from 0 joined by a chunk ending
                // before 150 is 150 bytes.
                if (near && end - last.pack.first <= maxPiece) {
                    last.pack.last = end - 1;
                    ++last.count;
                    plan->chunks.push_back(std::move(chunk));
                    plan->destinations.push_back(std::move(one.to));
                    continue;
                }
            }
            plan->pieces.push_back({ByteRange::ofLength(chunk.entry.packOffset, chunk.entry.packLength), number, 1});
            plan->chunks.push_back(std::move(chunk));
            plan->destinations.push_back(std::move(one.to));
        }
        carrier->delta = std::move(plan);
        packs_.push_back(std::move(carrier));
    }
}

std::uint64_t StoreFetch::fetchBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& pack : packs_) bytes += pack->delta->fetchBytes();
    return bytes;
}
