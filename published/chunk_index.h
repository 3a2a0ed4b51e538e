#pragma once

#include "published/content_chunks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The index of one file version's chunk pack: the file's chunks in order,
// each with the SHA-256 of its bytes, its length, and the byte range of its
// compressed form in the pack, so that a chunk is fetched as one range.
//
//   halvory chunk index 1
//   file <file size> pack <pack size>
//   <sha256> <length> <pack offset> <pack length>      one line per chunk, LF
struct ChunkEntry {
    std::string sha256;  // 64 lower-case hex digits, of the chunk's bytes
    std::uint64_t length = 0;
    std::uint64_t packOffset = 0;
    std::uint64_t packLength = 0;
    bool operator==(const ChunkEntry&) const = default;
};

struct ChunkIndex {
    std::uint64_t fileSize = 0;
    std::uint64_t packSize = 0;
    std::vector<ChunkEntry> chunks;
    bool operator==(const ChunkIndex&) const = default;
};

std::string chunkIndexText(const ChunkIndex& index);

// The index the text states, or nothing with the reason in problem. Only an
// index a publisher could have written is taken: chunks that cover the file
// exactly, none empty or longer than sizes.largest, pack ranges in order,
// apart and inside the pack, none much larger than its chunk.
std::optional<ChunkIndex> parseChunkIndex(std::string_view text, std::string& problem, const ChunkSizes& sizes = {});
