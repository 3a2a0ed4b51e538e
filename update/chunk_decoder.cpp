/*
 * Decompresses the chunks of a fetched pack piece one after the other into a single reused buffer,
 * and checks length and digest before the writer sees the bytes. decode walks the piece and leaves
 * each chunk to decodeOne, ending at the first bad chunk or when the writer declines; chunks
 * written before that stay written.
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

std::optional<std::string_view> ChunkDecoder::decodeOne(const ChunkEntry& entry, const char* packBytes,
                                                        std::string& problem) {
    if (!context_->dctx) {
        problem = "no memory to decompress chunks";
        return std::nullopt;
    }
    // The buffer only grows, so chunk_.size() may exceed this chunk's length; the lengths below
    // come from the entry and the result instead.
    if (chunk_.size() < entry.length) chunk_.resize(entry.length);
    // Room for exactly the chunk: a frame that would give more fails here.
    const std::size_t made =
        ZSTD_decompressDCtx(context_->dctx, chunk_.data(), entry.length, packBytes, entry.packLength);
    const std::string where =
        "the chunk at pack bytes " + ByteRange::ofLength(entry.packOffset, entry.packLength).text();
    if (ZSTD_isError(made)) {
        problem = where + " does not decompress: " + ZSTD_getErrorName(made);
        return std::nullopt;
    }
    // A frame that gives less is no error to zstd, so a short chunk has to be caught here.
    if (made != entry.length) {
        problem = where + " decompresses to " + std::to_string(made) + " bytes, not " + std::to_string(entry.length);
        return std::nullopt;
    }
    const std::string_view bytes(chunk_.data(), made);
    if (!entry.sha256.empty() && sha256Hex(bytes) != entry.sha256) {
        problem = where + " does not have its listed SHA-256";
        return std::nullopt;
    }
    return bytes;
}

std::string ChunkDecoder::decode(const DeltaPlan& plan, const DeltaPlan::Piece& piece, const char* packBytes,
                                 const Write& write, bool& stopped) {
    stopped = false;
    for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
        const ChunkEntry& entry = plan.chunks[i].entry;
        std::string problem;
        // Pack offsets count from the start of the pack, packBytes from the piece: with a piece
        // starting at 1000, a chunk at 1200 is read from packBytes + 200.
        auto bytes = decodeOne(entry, packBytes + (entry.packOffset - piece.pack.first), problem);
        if (!bytes) return "chunk " + std::to_string(i) + ": " + problem;
        if (!write(i, *bytes)) {
            stopped = true;
            return "";
        }
    }
    return "";
}
