#include "update/delta_assembly.h"

#include "platform/descriptor_io.h"
#include "update/delta_preparation.h"
#include "update/part_download.h"

#include <map>

bool assembleHeldChunks(UpdateEngine& engine, FileRecord& record, const std::string& target, std::uint64_t maxPiece) {
    LauncherLog& log = engine.log();
    LauncherState& state = engine.state();
    DeltaPlan& plan = *record.delta;
    const std::string name = deltaDownloadName(record);
    UniqueFd fd = createPreallocatedFile(target, record.size, log);
    if (!fd) return false;
    record.handle.adopt(std::move(fd));
    std::map<std::size_t, UniqueFd> sources;
    std::vector<char> bytes;
    std::uint64_t copied = 0, kept = 0;
    for (std::size_t i = 0; i < plan.chunks.size() && !state.stops.cancelTransfers; ++i) {
        DeltaPlan::Chunk& chunk = plan.chunks[i];
        const ByteRange range = plan.fileRange(i);
        if (chunk.inPlace) {
            // Journalled before this run's first write changes the file's time.
            engine.journal().partWritten(name, range, record.size, {});
            kept += range.length();
            continue;
        }
        if (chunk.source == SIZE_MAX) continue;
        auto [source, opened] = sources.try_emplace(chunk.source);
        if (opened) source->second = openForReading(plan.sources[chunk.source]);
        bytes.resize(range.length());
        if (!source->second || !readAllAt(source->second.get(), bytes.data(), bytes.size(), chunk.sourceOffset)) {
            chunk.source = SIZE_MAX;  // fetched instead
            continue;
        }
        if (!record.handle.writeAt(bytes.data(), bytes.size(), range.first)) {
            log.write("File '" + record.name + "': cannot write '" + target + "': " + std::to_string(errno) + ".");
            record.handle.close();
            return false;
        }
        engine.recordPart(name, range);
        engine.journal().partWritten(name, range, record.size, record.handle.duplicate());
        state.progress.digested += range.length();
        copied += range.length();
    }
    plan.reused = copied + kept;
    plan.groupMissing(maxPiece);
    log.write("File '" + record.name + "': " + std::to_string(plan.reused) + " of its " + std::to_string(record.size) +
              " bytes are taken from this computer (" + std::to_string(copied) + " copied, " + std::to_string(kept) +
              " from an earlier launch); " + std::to_string(plan.fetchBytes()) +
              " bytes of its chunk pack are fetched in " + std::to_string(plan.pieces.size()) + " ranges.");
    return true;
}
