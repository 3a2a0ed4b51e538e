#pragma once

#include "published/content_chunks.h"
#include "tools/publisher/chunk_spool.h"

#include "net/sha256_digest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace publisher {

// One chunk of a file as the store cut it.
struct CutChunk {
    std::string sha256;
    std::uint64_t length = 0;
    // Compressed into the spool, since the store did not hold it yet.
    bool spooled = false;
    ChunkSpool::Place place;
    std::uint64_t packed = 0;
};

struct CutFile {
    std::uint64_t size = 0;
    bool oneChunk = false;  // 1 to sizes.largest bytes, never cut
    std::vector<CutChunk> chunks;
};

// Whether the store holds the chunk of this SHA-256 already: it is then
// neither compressed nor spooled again. Called from several threads at once.
using KnownChunk = std::function<bool(const std::string& sha256)>;

// Cuts a file's bytes, as one read hands them over in order, into the
// store's chunks: a file of up to sizes.largest bytes is one chunk, a larger
// one is cut where nextChunkLength says, handed at least sizes.largest bytes
// while there are. Each chunk the store lacks is compressed on its own with
// zstd into the spool. One cutter per file and thread.
class StoreCutter {
public:
    StoreCutter(const ChunkSizes& sizes, const KnownChunk& known, ChunkSpool& spool);
    void add(const char* data, std::size_t size);
    CutFile finish();

private:
    void cut(std::size_t length);

    ChunkSizes sizes_;
    KnownChunk known_;
    ChunkSpool& spool_;
    std::unique_ptr<ChunkSpool::Lease> lease_;
    Sha256Digest digest_;
    std::vector<std::uint8_t> window_;
    std::size_t start_ = 0, filled_ = 0;
    bool cutting_ = false;  // the file is larger than one chunk
    CutFile file_;
};

// The zstd level of every stored chunk.
inline constexpr int kStoreLevel = 3;

}  // namespace publisher
