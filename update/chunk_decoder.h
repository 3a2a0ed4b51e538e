#pragma once

#include "update/delta_plan.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns a piece of a chunk pack back into the chunks it holds, each checked
// against the SHA-256 its index names before it is handed on. One per
// download thread: it keeps its decompression state and a chunk's room.
class ChunkDecoder {
public:
    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Calls write(chunk, bytes) for each chunk of piece, whose compressed
    // form is packBytes (from the piece's first byte); write returns false to stop. Empty when every
    // chunk was checked and written; otherwise why the bytes are not the
    // chunks the index names ("" is never returned for a stop: stopped is set).
    using Write = std::function<bool(std::size_t chunk, std::string_view bytes)>;
    std::string decode(const DeltaPlan& plan, const DeltaPlan::Piece& piece, const char* packBytes, const Write& write,
                       bool& stopped);

    // One chunk from its compressed form at packBytes: the chunk's bytes,
    // valid until the next call, or nothing with why in problem. A chunk
    // without a digest of its own is checked by its length alone.
    std::optional<std::string_view> decodeOne(const ChunkEntry& entry, const char* packBytes, std::string& problem);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::vector<char> chunk_;
};
