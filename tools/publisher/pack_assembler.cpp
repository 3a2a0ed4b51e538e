/*
 * Appends chunks to the open pack, staging one when none is open and hashing on the way. finish
 * closes the last pack and gives all of them away.
 */
#include "tools/publisher/pack_assembler.h"

namespace publisher {

PackAssembler::Placed PackAssembler::append(std::string_view bytes) {
    if (!sink_) {
        packs_.push_back({writer_.stage(), {}, 0, 0});
        sink_ = std::make_unique<FileSink>(packs_.back().staged.fd(), "a chunk pack");
    }
    Pack& pack = packs_.back();
    const Placed placed{packs_.size() - 1, pack.size};
    sink_->write(bytes.data(), bytes.size());
    digest_.add(bytes.data(), bytes.size());
    pack.size += bytes.size();
    ++pack.chunks;
    // Tested after the write, so no chunk is split: with a target of 100, chunks of 60 and 60 make
    // one pack of 120.
    if (pack.size >= target_) close();
    return placed;
}

void PackAssembler::close() {
    if (!sink_) return;
    sink_->flush();
    sink_.reset();
    Pack& pack = packs_.back();
    pack.sha256 = digest_.finishHex();
    pack.staged.close("a chunk pack");
}

std::vector<PackAssembler::Pack> PackAssembler::finish() {
    close();
    return std::move(packs_);
}

}  // namespace publisher
