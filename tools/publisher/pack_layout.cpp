/*
 * Decides where chunks lie before any pack is written. place only records pieces and hands back
 * pack number and offset; write then copies each pack's pieces from the spool, hashing as it goes.
 * The spool must be finished by then.
 */
#include "tools/publisher/pack_layout.h"

#include "net/sha256_digest.h"
#include "tools/publisher/archive_sink.h"
#include "tools/publisher/parallel_each.h"

namespace publisher {

PackLayout::Placed PackLayout::place(const ChunkSpool::Place& from, std::uint64_t packed) {
    if (!open_) {
        packs_.emplace_back();
        openSize_ = 0;
        open_ = true;
    }
    const Placed placed{packs_.size() - 1, openSize_};
    packs_.back().push_back({from, packed});
    openSize_ += packed;
    // With a target of 100, chunks of 60, 60 and 10 land in pack 0 at 0, pack 0 at 60 and pack 1
    // at 0.
    if (openSize_ >= target_) open_ = false;
    return placed;
}

std::vector<PackLayout::Pack> PackLayout::write(TreeWriter& writer, const ChunkSpool& spool, unsigned threads) const {
    std::vector<Pack> packs(packs_.size());
    // Each call fills only its own element of packs, which is sized beforehand, so no lock is
    // needed.
    parallelEach(packs_.size(), threads, [&](std::size_t p) {
        Pack& pack = packs[p];
        pack.staged = writer.stage();
        FileSink sink(pack.staged.fd(), "a chunk pack");
        Sha256Digest digest;
        std::string bytes;
        for (const Piece& piece : packs_[p]) {
            bytes.resize(piece.packed);
            spool.read(piece.from, bytes.data(), bytes.size());
            sink.write(bytes.data(), bytes.size());
            digest.add(bytes.data(), bytes.size());
            pack.size += piece.packed;
        }
        // The sink writes through the staged file's descriptor, so its buffer must go out before
        // that is closed.
        sink.flush();
        pack.staged.close("a chunk pack");
        pack.sha256 = digest.finishHex();
        pack.chunks = packs_[p].size();
    });
    return packs;
}

}  // namespace publisher
