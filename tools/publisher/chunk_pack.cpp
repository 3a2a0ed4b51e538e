/*
 * Reads a file through a sliding window, cuts it into chunks and writes each compressed chunk to
 * the pack while building the index and the pack's digest. The bytes between start and filled are
 * read but not yet cut: each round tops them up if needed, takes one chunk from the front and
 * moves start past it. One compression context serves all chunks, though each becomes a complete
 * zstd frame. An empty file gives an index without chunks and the digest of no bytes.
 */
#include "tools/publisher/chunk_pack.h"

#include "net/sha256_digest.h"
#include "platform/file_operations.h"
#include "platform/unique_fd.h"
#include "tools/publisher/publish_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace publisher {

namespace {

// A middle level: the pack is written once per release and read by every
// player, and decompression speed hardly depends on it.
constexpr int kLevel = 9;

struct ContextDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

WrittenPack writeChunkPack(const std::string& path, int packFd, const ChunkSizes& sizes,
                           const std::function<void(std::string_view bytes)>& onRead) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw PublishError("cannot read '" + path + "': " + std::strerror(errno));
    std::unique_ptr<ZSTD_CCtx, ContextDeleter> context(ZSTD_createCCtx());
    if (!context) throw PublishError("cannot compress '" + path + "': out of memory");
    // Twice the largest chunk: a refill starts with less than one largest chunk left, so more than
    // half the window is free for reading after the move.
    std::vector<std::uint8_t> window(2 * sizes.largest);
    // Sized for the worst case, so that even a chunk that does not compress fits.
    std::vector<char> packed(ZSTD_compressBound(sizes.largest));
    std::size_t start = 0, filled = 0;
    bool atEnd = false;
    ChunkIndex index;
    Sha256Digest packDigest;
    while (true) {
        // A cut looks at most sizes.largest bytes ahead: keep that many in the window.
        if (!atEnd && filled - start < sizes.largest) {
            std::memmove(window.data(), window.data() + start, filled - start);
            filled -= start;
            start = 0;
            while (!atEnd && filled < window.size()) {
                const ssize_t n = ::read(file.get(), window.data() + filled, window.size() - filled);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw PublishError("cannot read '" + path + "': " + std::strerror(errno));
                if (n == 0) atEnd = true;
                if (n > 0 && onRead) onRead({reinterpret_cast<const char*>(window.data() + filled), std::size_t(n)});
                filled += static_cast<std::size_t>(n);
            }
        }
        // Nothing is left only at the end of the file, since the refill above otherwise brings
        // bytes in.
        if (start == filled) break;
        const std::size_t length = nextChunkLength(window.data() + start, filled - start, sizes);
        const std::string_view chunk(reinterpret_cast<const char*>(window.data() + start), length);
        const std::size_t size =
            ZSTD_compressCCtx(context.get(), packed.data(), packed.size(), chunk.data(), chunk.size(), kLevel);
        if (ZSTD_isError(size)) throw PublishError("cannot compress '" + path + "': " + ZSTD_getErrorName(size));
        if (!writeAll(packFd, std::string_view(packed.data(), size)))
            throw PublishError("cannot write the chunk pack of '" + path + "': " + std::strerror(errno));
        packDigest.add(packed.data(), size);
        // packSize is still the total before this chunk and so is the chunk's offset: chunks
        // packed to 300 and 200 bytes get offsets 0 and 300, and packSize ends at 500.
        index.chunks.push_back({sha256Hex(chunk), length, index.packSize, size});
        index.fileSize += length;
        index.packSize += size;
        start += length;
    }
    return {std::move(index), packDigest.finishHex()};
}

}  // namespace publisher
