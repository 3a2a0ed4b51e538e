#pragma once

#include "published/release_index.h"
#include "update/file_record.h"

#include <cstdint>
#include <memory>
#include <vector>

// The packs of the chunk store that a download fetches for every file
// assembled from it. Each pack is a record of its own, never installed,
// whose parts are ranges of the pack: the chunks still missing of all the
// files, each fetched once however many files need it, with neighbours
// merged into one range. Its chunks are written into every file that needs
// them as a range arrives (DeltaPlan::destinations).
class StoreFetch {
public:
    explicit StoreFetch(std::shared_ptr<const ReleaseFiles> release) : release_(std::move(release)) {}

    // Groups the missing chunks of files from the store into ranges of at
    // most maxPiece bytes (one chunk may exceed it alone); wanted chunks at
    // most maxGap apart share a range, the bytes between them unused.
    void carry(const std::vector<std::unique_ptr<FileRecord>>& files, std::uint64_t maxPiece, std::uint64_t maxGap);

    const std::vector<std::unique_ptr<FileRecord>>& packs() const { return packs_; }
    std::uint64_t fetchBytes() const;

private:
    std::shared_ptr<const ReleaseFiles> release_;
    std::vector<std::unique_ptr<FileRecord>> packs_;
};
