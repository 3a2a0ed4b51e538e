/*
 * Reads back the ranges an earlier launch recorded for a download and decides chunk by chunk
 * whether they can be kept. A chunk that passes is marked in the plan, and one that fails loses
 * its record, so the plan and the engine's records agree afterwards.
 */
#include "update/chunks_in_place.h"

#include "net/sha256_digest.h"
#include "platform/descriptor_io.h"
#include "platform/file_status.h"
#include "update/md5_digest.h"

#include <vector>

namespace {

bool isChunk(const std::string_view bytes, const ChunkEntry& entry, const std::string& fileMd5) {
    if (!entry.sha256.empty()) return sha256Hex(bytes) == entry.sha256;
    Md5Digest md5;
    md5.begin();
    md5.add(bytes.data(), bytes.size());
    return md5.finishHex() == lowerAscii(fileMd5);
}

}  // namespace

void findChunksInPlace(UpdateEngine& engine, const FileRecord& record, const std::string& path,
                       const std::unordered_map<std::string, std::uint64_t>& recorded, DeltaPlan& plan) {
    if (recorded.empty()) return;
    const std::string name = record.name + ".part";
    UniqueFd fd = openForReading(path);
    auto status = fd ? statusOf(fd.get()) : std::nullopt;
    // Without a regular file of the full size nothing is marked, and the records are left as they
    // are.
    if (!status || !status->isRegular() || status->size != record.size) return;
    const std::uint64_t time = status->writeTime;
    std::vector<char> bytes;
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        const ByteRange range = plan.fileRange(i);
        auto found = recorded.find(range.text());
        if (found == recorded.end()) continue;
        bytes.resize(range.length());
        // The cheap test comes first: a record made under another write time fails before anything
        // is read or digested.
        const bool intact = found->second == time && readAllAt(fd.get(), bytes.data(), bytes.size(), range.first) &&
                            isChunk(std::string_view(bytes.data(), bytes.size()), plan.chunks[i].entry, record.md5);
        // Counted whether or not the chunk is kept.
        engine.state().progress.digested += range.length();
        if (intact)
            plan.chunks[i].inPlace = true;
        else
            engine.forgetPart(name, range);
    }
}
