#pragma once

#include "published/chunk_index.h"
#include "update/byte_range.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FileRecord;

// A large file assembled from chunks: those this computer holds are copied
// from where they lie, the others fetched from the file version's chunk
// pack as pieces, each a run of neighbouring chunks that is one range of
// the pack.
struct DeltaPlan {
    // A chunk of the new version, and where a copy of it lies on this computer.
    struct Chunk {
        ChunkEntry entry;
        std::uint64_t offset = 0;       // in the file
        std::size_t source = SIZE_MAX;  // in sources; SIZE_MAX: not held elsewhere
        std::uint64_t sourceOffset = 0;
        bool inPlace = false;    // already written into the download by an earlier launch
        std::uint32_t pack = 0;  // of the chunk store's release index, for a file from the store
    };
    struct Piece {
        ByteRange pack;
        std::size_t first = 0;  // chunk
        std::size_t count = 0;
    };

    // A file from the chunk store: its missing chunks come with the packs
    // the whole run fetches (store_fetch.h), not from a pack of its own.
    bool fromStore = false;
    // A pack of the chunk store fetched for many files: per chunk, the files
    // and their chunks it is written into. Empty for a file's own pack.
    struct Destination {
        FileRecord* file = nullptr;
        std::size_t chunk = 0;
    };
    std::vector<std::vector<Destination>> destinations;

    std::vector<std::string> sources;  // paths of the files held chunks are copied from
    std::string packPath;              // in the tree
    std::uint64_t packSize = 0;
    std::vector<Chunk> chunks;
    std::vector<Piece> pieces;  // in pack order, so a part finds its own by its range
    std::atomic<bool> failed{false};
    // Per chunk: on disk in the download (held ones once copied).
    std::unique_ptr<std::atomic<bool>[]> written;
    // The assembled file's MD5, when it was digested while its chunks
    // arrived; read once the download phase is over.
    std::string md5;

    std::uint64_t fetchBytes() const;
    // Bytes of the file this computer holds: in place, or to be copied.
    std::uint64_t heldBytes() const;
    // The piece whose pack range starts at first; nullptr when none does.
    const Piece* pieceAt(std::uint64_t first) const;
    // Groups the chunks still to be fetched into pieces of at most maxBytes
    // of the pack each (one chunk may exceed it alone).
    void groupMissing(std::uint64_t maxBytes);
    // A file of the store that is one chunk, checked by the file's MD5 alone.
    bool oneChunk() const { return fromStore && chunks.size() == 1 && chunks.front().entry.sha256.empty(); }
    ByteRange fileRange(std::size_t chunk) const {
        return ByteRange::ofLength(chunks[chunk].offset, chunks[chunk].entry.length);
    }
};
