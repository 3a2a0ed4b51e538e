#pragma once

#include "tools/publisher/chunk_spool.h"
#include "tools/publisher/tree_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

// The store's new packs: chunks laid out one after another in the order
// they come, a pack closed once it holds `target` bytes or more. The layout
// is decided first, in list order, so that the packs can be written at once
// and still come out the same for the same chunks.
class PackLayout {
public:
    explicit PackLayout(std::uint64_t target) : target_(target) {}

    struct Placed {
        std::size_t pack = 0;  // among this run's packs, from 0
        std::uint64_t offset = 0;
    };
    // A chunk's compressed bytes, waiting in the spool.
    Placed place(const ChunkSpool::Place& from, std::uint64_t packed);

    struct Pack {
        StagedFile staged;
        std::string sha256;
        std::uint64_t size = 0;
        std::size_t chunks = 0;
    };
    // Every pack staged from the spool, `threads` at a time, named by its
    // SHA-256. Throws PublishError.
    std::vector<Pack> write(TreeWriter& writer, const ChunkSpool& spool, unsigned threads) const;

private:
    struct Piece {
        ChunkSpool::Place from;
        std::uint64_t packed = 0;
    };
    std::uint64_t target_;
    std::vector<std::vector<Piece>> packs_;
    std::uint64_t openSize_ = 0;  // of the last pack while it is open
    bool open_ = false;
};

}  // namespace publisher
