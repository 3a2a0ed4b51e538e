/*
 * Cuts a file that arrives in pieces into chunks, and compresses and spools those not yet known.
 * add() fills a window and cuts while more than the largest chunk is waiting; finish() cuts the
 * rest and hands over the result, so it comes once, after the last add(). Both go through cut(),
 * which moves start_ forward: bytes between start_ and filled_ are still to be cut.
 */
#include "tools/publisher/store_cutter.h"

#include "tools/publisher/publish_error.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace publisher {

namespace {

// Each packing thread keeps its compression state and buffer for its next file.
struct Compressor {
    struct Free {
        void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    };
    std::unique_ptr<ZSTD_CCtx, Free> context{ZSTD_createCCtx()};
    std::vector<char> out;

    std::string_view compress(const std::uint8_t* data, std::size_t size) {
        if (!context) throw PublishError("cannot compress a chunk: out of memory");
        // Grows but never shrinks, and has room for the worst case. The view returned points into
        // it and holds only until this thread compresses again.
        out.resize(std::max(out.size(), ZSTD_compressBound(size)));
        const std::size_t packed = ZSTD_compressCCtx(context.get(), out.data(), out.size(), data, size, kStoreLevel);
        if (ZSTD_isError(packed))
            throw PublishError(std::string("cannot compress a chunk: ") + ZSTD_getErrorName(packed));
        return {out.data(), packed};
    }
};

Compressor& compressor() {
    // One for each thread, because a ZSTD_CCtx must not be used by two threads at once.
    thread_local Compressor local;
    return local;
}

}  // namespace

StoreCutter::StoreCutter(const ChunkSizes& sizes, const KnownChunk& known, ChunkSpool& spool)
    : sizes_(sizes), known_(known), spool_(spool), window_(std::max<std::size_t>(2 * sizes.largest, 1 << 20)) {}

void StoreCutter::add(const char* data, std::size_t size) {
    while (size > 0) {
        if (filled_ == window_.size()) {
            // At most sizes_.largest bytes are left uncut after each round and the window holds at
            // least twice that, so the move always makes room: with a largest of 1 MiB, a full 2
            // MiB window has start_ at 1 MiB or beyond.
            std::memmove(window_.data(), window_.data() + start_, filled_ - start_);
            filled_ -= start_;
            start_ = 0;
        }
        const std::size_t take = std::min(size, window_.size() - filled_);
        std::memcpy(window_.data() + filled_, data, take);
        filled_ += take;
        data += take;
        size -= take;
        // More than one chunk's worth: the file is cut, and every cut sees
        // at least sizes.largest bytes ahead of it.
        while (filled_ - start_ > sizes_.largest) {
            cutting_ = true;
            cut(nextChunkLength(window_.data() + start_, filled_ - start_, sizes_));
        }
    }
}

CutFile StoreCutter::finish() {
    // Nothing was cut, so the whole file is still in the window and no larger than sizes_.largest:
    // it becomes one chunk, or none when empty.
    if (!cutting_) {
        file_.oneChunk = filled_ > start_;
        if (file_.oneChunk) cut(filled_ - start_);
    }
    while (start_ < filled_) cut(nextChunkLength(window_.data() + start_, filled_ - start_, sizes_));
    lease_.reset();
    return std::move(file_);
}

void StoreCutter::cut(std::size_t length) {
    const std::uint8_t* bytes = window_.data() + start_;
    CutChunk chunk;
    digest_.add(bytes, length);
    chunk.sha256 = digest_.finishHex();
    chunk.length = length;
    // The digest is of the bytes before compression, so a known chunk is recognised without
    // packing it. Without a known_ to ask, each chunk counts as new.
    if (!known_ || !known_(chunk.sha256)) {
        const std::string_view packed = compressor().compress(bytes, length);
        // Taken at the first new chunk, so a file whose chunks are all known needs no lease.
        if (!lease_) lease_ = spool_.lease();
        chunk.spooled = true;
        chunk.place = lease_->append(packed);
        chunk.packed = packed.size();
    }
    file_.size += length;
    file_.chunks.push_back(std::move(chunk));
    start_ += length;
}

}  // namespace publisher
