#include "update/store_choice.h"

#include "core/ascii_text.h"
#include "platform/file_status.h"
#include "update/chunks_in_place.h"
#include "update/game_path.h"
#include "update/held_chunks.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

// Other large files whose chunks are looked up, besides the record's own: a
// few, and none read, since most releases move nothing between files.
constexpr int kMostOtherFiles = 8;

struct Chosen {
    FileRecord* record;
    const StoredFile* stored;
    std::unique_ptr<DeltaPlan> plan;
};

std::unique_ptr<DeltaPlan> planOf(const StoredFile& stored) {
    auto plan = std::make_unique<DeltaPlan>();
    plan->fromStore = true;
    std::uint64_t offset = 0;
    for (const auto& chunk : stored.chunks) {
        DeltaPlan::Chunk planned;
        planned.entry = {chunk.sha256, chunk.length, chunk.packOffset, chunk.packLength};
        planned.pack = chunk.pack;
        planned.offset = offset;
        offset += chunk.length;
        plan->chunks.push_back(std::move(planned));
    }
    return plan;
}

std::vector<ChunkEntry> entriesOf(const StoredFile& stored) {
    std::vector<ChunkEntry> entries;
    for (const auto& chunk : stored.chunks)
        entries.push_back({chunk.sha256, chunk.length, chunk.packOffset, chunk.packLength});
    return entries;
}

// A download of the file as it is, begun earlier in parts of its own, goes on as it was.
bool resumedAsItIs(const FileRecord& record, const std::unordered_map<std::string, std::uint64_t>& recorded,
                   const DeltaPlan& plan) {
    if (recorded.empty() || record.inArchive()) return false;
    for (std::size_t i = 0; i < plan.chunks.size(); ++i)
        if (recorded.contains(plan.fileRange(i).text())) return false;
    return true;
}

// The file a digest cache entry names, when it is there as the cache knows it now.
struct Installed {
    std::string path;
    std::uint64_t size = 0;
};
std::optional<Installed> installedAsCached(const UpdateEngine& engine, const std::string& folder,
                                           const GameFileEntry& entry) {
    auto path = gamePath(folder, entry.name);
    auto status = path ? linkStatusOf(*path) : std::nullopt;
    if (!status || !status->isRegular() || engine.cachedDigestAt(entry.name, status->writeTime) != entry.md5)
        return std::nullopt;
    return Installed{*path, status->size};
}

// The installed files whose content is one of wanted: by MD5, a path each.
std::unordered_map<std::string, std::string> installedWith(const UpdateEngine& engine, const std::string& folder,
                                                           const std::vector<GameFileEntry>& cached,
                                                           const std::unordered_set<std::string>& wanted) {
    std::unordered_map<std::string, std::string> found;
    for (const auto& entry : cached) {
        const std::string md5 = lowerAscii(entry.md5);
        if (!wanted.contains(md5) || found.contains(md5)) continue;
        if (auto installed = installedAsCached(engine, folder, entry)) found.emplace(md5, installed->path);
    }
    return found;
}

bool candidate(UpdateEngine& engine, const FileRecord& record, const std::set<std::string>& refused, bool archives) {
    if (record.plan.onDisk || record.delta) return false;
    if (refused.contains(record.name)) {
        if (archives) return false;
        engine.log().write("File '" + record.name + "': the tree holds no archive of it; its chunks are asked again.");
    }
    // A whole archive begun earlier is finished as it was begun.
    return !(record.inArchive() &&
             (engine.inZipList(record.archiveName) || engine.hasRecordedParts(record.archiveName)));
}

}  // namespace

void chooseStoreFiles(UpdateEngine& engine, const ReleaseFiles& release, const std::set<std::string>& refused) {
    const std::string folder = engine.state().endpoints.gameFolder.get();
    std::vector<Chosen> chosen;
    std::unordered_set<std::string> wantedWhole;
    for (auto& owned : engine.files()) {
        FileRecord& record = *owned;
        if (!candidate(engine, record, refused, release.index().archives)) continue;
        const StoredFile* stored = release.find(lowerAscii(record.md5));
        if (!stored || stored->size != record.size) continue;
        auto plan = planOf(*stored);
        const auto recorded = engine.recordedPartsOf(record.name + ".part");
        if (resumedAsItIs(record, recorded, *plan)) continue;
        findChunksInPlace(engine, record, listedPath(folder, record.name + ".part"), recorded, *plan);
        wantedWhole.insert(stored->md5);
        chosen.push_back({&record, stored, std::move(plan)});
    }
    if (chosen.empty()) return;

    // The same content installed under any name (a file moved, renamed or
    // listed twice) is copied whole.
    const std::vector<GameFileEntry> cached =
        engine.anyCachedDigest() ? engine.snapshot().gameFiles : std::vector<GameFileEntry>{};
    const auto whole = installedWith(engine, folder, cached, wantedWhole);
    HeldChunks held(release.index().sizes);
    std::set<std::string> searched;
    for (auto& one : chosen) {
        auto copy = whole.find(one.stored->md5);
        if (copy != whole.end() && copy->second != listedPath(folder, one.record->name)) {
            one.plan->sources.push_back(copy->second);
            for (auto& chunk : one.plan->chunks)
                if (!chunk.inPlace) {
                    chunk.source = 0;
                    chunk.sourceOffset = chunk.offset;
                }
            continue;
        }
        if (one.stored->oneChunk) continue;
        for (const auto& chunk : one.plan->chunks)
            if (!chunk.inPlace) held.want(chunk.entry.sha256);
    }
    // What the files being replaced hold is what a new version most shares:
    // the version installed is known from the index while it names it.
    for (const auto& one : chosen) {
        if (!held.wantsAny() || engine.runStop().requested()) break;
        if (one.stored->oneChunk || !one.plan->sources.empty()) continue;
        const std::string path = listedPath(folder, one.record->name);
        searched.insert(one.record->name);
        auto status = linkStatusOf(path);
        if (!status || !status->isRegular() || status->size == 0) continue;
        auto md5 = engine.cachedDigestAt(one.record->name, status->writeTime);
        const StoredFile* installed = md5 ? release.find(lowerAscii(*md5)) : nullptr;
        if (installed && !installed->oneChunk && installed->size == status->size) {
            held.take(path, entriesOf(*installed));
            continue;
        }
        held.scan(
            path, [&engine](std::uint64_t bytes) { engine.state().progress.digested += bytes; },
            engine.state().stops.cancelTransfers);
    }
    // Content moved between large files: those installed as a version the index knows.
    int asked = 0;
    for (const auto& entry : cached) {
        if (!held.wantsAny() || asked == kMostOtherFiles) break;
        const StoredFile* stored = release.find(lowerAscii(entry.md5));
        if (!stored || stored->oneChunk || !searched.insert(entry.name).second) continue;
        auto installed = installedAsCached(engine, folder, entry);
        if (!installed || installed->size != stored->size) continue;
        ++asked;
        held.take(installed->path, entriesOf(*stored));
    }
    if (engine.runStop().requested()) return;

    for (auto& one : chosen) {
        FileRecord& record = *one.record;
        DeltaPlan& plan = *one.plan;
        if (plan.sources.empty() && !one.stored->oneChunk) {
            std::unordered_map<std::size_t, std::size_t> sourceOf;  // HeldChunks' number -> plan's
            for (auto& chunk : plan.chunks) {
                if (chunk.inPlace) continue;
                const HeldChunks::Place* place = held.find(chunk.entry.sha256);
                if (!place || place->length != chunk.entry.length) continue;
                auto [mapped, added] = sourceOf.try_emplace(place->source, plan.sources.size());
                if (added) plan.sources.push_back(held.sourcePath(place->source));
                chunk.source = mapped->second;
                chunk.sourceOffset = place->offset;
            }
        }
        // The file comes as it is, under its ".part" name, checked and installed as any such file.
        if (record.inArchive()) {
            record.from = FetchFrom::FileAsIs;
            record.archiveName = record.name;
        }
        record.plan = FetchPlan{};
        record.plan.length = record.size;
        record.delta = std::move(one.plan);
    }
}
