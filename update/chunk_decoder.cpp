/*
 * Walks one fetched piece of a pack chunk by chunk: each frame is decompressed into a reused
 * buffer, its length and SHA-256 are compared with the plan's entry, and the bytes go to the
 * caller's write. The first mismatch ends the walk, so chunks before it have already been handed
 * over.
 */
#include "update/chunk_decoder.h"

#include "net/sha256_digest.h"

#include <zstd.h>

struct ChunkDecoder::Context {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(dctx); }
};

ChunkDecoder::ChunkDecoder() : context_(std::make_unique<Context>()) {}
ChunkDecoder::~ChunkDecoder() = default;

std::string ChunkDecoder::decode(const DeltaPlan& plan, const DeltaPlan::Piece& piece, const char* packBytes,
                                 const Write& write, bool& stopped) {
    stopped = false;
    if (!context_->dctx) return "no memory to decompress chunks";
    // Frames lie back to back, so at moves by pack lengths: with 10, 20 and 5 they start at 0, 10
    // and 30.
    const char* at = packBytes;
    for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
        const ChunkEntry& entry = plan.chunks[i].entry;
        if (chunk_.size() < entry.length) chunk_.resize(entry.length);
        // Room for exactly the chunk: a frame that would give more fails here.
        const std::size_t made = ZSTD_decompressDCtx(context_->dctx, chunk_.data(), entry.length, at, entry.packLength);
        auto where = [&] {
            return "chunk " + std::to_string(i) + " (pack bytes " +
                   ByteRange::ofLength(entry.packOffset, entry.packLength).text() + ")";
        };
        if (ZSTD_isError(made)) return where() + " does not decompress: " + ZSTD_getErrorName(made);
        if (made != entry.length)
            return where() + " decompresses to " + std::to_string(made) + " bytes, not " + std::to_string(entry.length);
        const std::string_view bytes(chunk_.data(), made);
        if (sha256Hex(bytes) != entry.sha256) return where() + " does not have its listed SHA-256";
        // The view points into chunk_, which the next chunk overwrites, so write must be done with
        // it on return.
        if (!write(i, bytes)) {
            stopped = true;
            return "";
        }
        at += entry.packLength;
    }
    return "";
}
