#include "update/delta_assembly.h"

#include "platform/descriptor_io.h"
#include "update/delta_preparation.h"
#include "update/download/download_targets.h"

#include <map>

namespace {

// Chunks [first, last) held in one source one after the other, as they
// follow each other in the new version: one copy.
std::size_t runEnd(const DeltaPlan& plan, std::size_t first) {
    std::size_t last = first + 1;
    while (last < plan.chunks.size()) {
        const DeltaPlan::Chunk& before = plan.chunks[last - 1];
        const DeltaPlan::Chunk& next = plan.chunks[last];
        if (next.inPlace || next.source != before.source ||
            next.sourceOffset != before.sourceOffset + before.entry.length)
            break;
        ++last;
    }
    return last;
}

}  // namespace

bool assembleHeldChunks(UpdateEngine& engine, FileRecord& record, const std::string& target, std::uint64_t maxPiece) {
    LauncherLog& log = engine.log();
    LauncherState& state = engine.state();
    DeltaPlan& plan = *record.delta;
    const std::string name = deltaDownloadName(record);
    UniqueFd fd = createPreallocatedFile(target, record.size, log);
    if (!fd) return false;
    std::map<std::size_t, UniqueFd> sources;
    std::uint64_t copied = 0, kept = 0;
    for (std::size_t i = 0; i < plan.chunks.size() && !engine.runStop().requested();) {
        DeltaPlan::Chunk& chunk = plan.chunks[i];
        if (chunk.inPlace) {
            // Journalled before this run's first write changes the file's time.
            engine.journal().partWritten(name, plan.fileRange(i), record.size, {});
            kept += chunk.entry.length;
            ++i;
            continue;
        }
        if (chunk.source == SIZE_MAX) {
            ++i;
            continue;
        }
        const std::size_t end = runEnd(plan, i);
        const std::uint64_t length = plan.chunks[end - 1].offset + plan.chunks[end - 1].entry.length - chunk.offset;
        auto [source, opened] = sources.try_emplace(chunk.source);
        if (opened) source->second = openForReading(plan.sources[chunk.source]);
        if (!source->second || !copyBetween(source->second.get(), chunk.sourceOffset, fd.get(), chunk.offset, length)) {
            // Fetched instead; a full disk shows when the parts are written.
            for (std::size_t j = i; j < end; ++j) plan.chunks[j].source = SIZE_MAX;
            i = end;
            continue;
        }
        // Journalled like fetched chunks: the journal's flusher, beside the
        // transfers, syncs the copy before it names it, so a restart after
        // a crash does not copy it again.
        for (; i < end; ++i) {
            engine.recordPart(name, plan.fileRange(i));
            engine.journal().partWritten(name, plan.fileRange(i), record.size, duplicateDescriptor(fd.get()));
        }
        state.progress.digested += length;
        copied += length;
    }
    // A stop midway leaves the rest to fetch, not taken for written.
    for (auto& chunk : plan.chunks)
        if (engine.runStop().requested() && !chunk.inPlace) chunk.source = SIZE_MAX;
    plan.written = std::make_unique<std::atomic<bool>[]>(plan.chunks.size());
    for (std::size_t chunk = 0; chunk < plan.chunks.size(); ++chunk)
        plan.written[chunk] = plan.chunks[chunk].inPlace || plan.chunks[chunk].source != SIZE_MAX;
    record.handle.adopt(std::move(fd));
    const std::string held = "File '" + record.name + "': " + std::to_string(copied + kept) + " of its " +
                             std::to_string(record.size) + " bytes are taken from this computer (" +
                             std::to_string(copied) + " copied, " + std::to_string(kept) + " from an earlier launch); ";
    if (plan.fromStore) {
        log.write(held + "the rest comes from the chunk store.");
        return true;
    }
    plan.groupMissing(maxPiece);
    log.write(held + std::to_string(plan.fetchBytes()) + " bytes of its chunk pack are fetched in " +
              std::to_string(plan.pieces.size()) + " ranges.");
    return true;
}
