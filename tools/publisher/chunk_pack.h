#pragma once

#include "published/chunk_index.h"

#include <functional>
#include <string>
#include <string_view>

namespace publisher {

struct WrittenPack {
    ChunkIndex index;
    std::string sha256;  // of the pack's bytes, as written
};

// Cuts the file at path into content-defined chunks and writes each one,
// compressed on its own with zstd, through packFd from where it stands, so
// that a launcher fetches any chunk as one byte range of the pack and
// decompresses it alone. Returns the pack's index and digest; throws PublishError when
// the file cannot be read or the pack written. onRead sees the file's bytes
// in order as they are read (for its digest and a progress display).
WrittenPack writeChunkPack(const std::string& path, int packFd, const ChunkSizes& sizes = {},
                           const std::function<void(std::string_view bytes)>& onRead = {});

}  // namespace publisher
