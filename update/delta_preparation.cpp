#include "update/delta_preparation.h"

#include "net/sha256_digest.h"
#include "platform/descriptor_io.h"
#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "published/tree_layout.h"
#include "update/chunk_catalog.h"
#include "update/chunks_in_place.h"
#include "update/game_path.h"
#include "update/held_chunks.h"
#include "update/store_choice.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

struct Chosen {
    FileRecord* record;
    ChunkIndex index;
    const ChunkedFile* file;
    std::unordered_map<std::string, std::uint64_t> recorded;  // of its download, by range
};

// The version of name the game folder holds at path, when the digest cache
// knows it and the server still offers its chunks.
struct InstalledVersion {
    const ChunkedFile* file = nullptr;
    std::uint64_t size = 0;
};
std::optional<InstalledVersion> installedVersion(const UpdateEngine& engine, const ChunkCatalog& catalog,
                                                 const std::string& name, const std::string& path) {
    auto status = linkStatusOf(path);
    if (!status || !status->isRegular()) return std::nullopt;
    auto md5 = engine.cachedDigestAt(name, status->writeTime);
    const ChunkedFile* file = md5 ? catalog.find(name, *md5) : nullptr;
    if (!file) return std::nullopt;
    return InstalledVersion{file, status->size};
}

// That version's index: its chunks are known without reading the file. A
// file that is not what its cached digest says fails the check of the file
// assembled from it.
std::optional<ChunkIndex> installedIndex(UpdateEngine& engine, const TreeLayout& server, const std::string& name,
                                         const InstalledVersion& version, std::chrono::seconds stall) {
    std::string problem;
    auto index = fetchChunkIndex(server, *version.file, version.size, stall, problem);
    if (!index) {
        engine.log().write("File '" + name + "': the index of the version held: " + problem + ".");
        return std::nullopt;
    }
    engine.log().write("File '" + name + "': the chunks of the version held are taken from its index.");
    return index;
}

// Chunks still missing may lie in another large file of the game (a file
// renamed, or content moved between files): those installed as a version
// the server still offers chunks of are known by their indexes. A few at
// most, and none read: most releases move nothing between files.
void searchOtherFiles(UpdateEngine& engine, const TreeLayout& server, const ChunkCatalog& catalog,
                      std::set<std::string> searched, HeldChunks& held, std::chrono::seconds stall) {
    constexpr int kMostOtherFiles = 8;
    const std::string folder = engine.state().endpoints.gameFolder.get();
    int asked = 0;
    for (const auto& line : catalog.files()) {
        if (!held.wantsAny() || asked == kMostOtherFiles || engine.runStop().requested()) return;
        auto path = gamePath(folder, line.name);
        if (!path || !searched.insert(line.name).second) continue;
        auto version = installedVersion(engine, catalog, line.name, *path);
        if (!version) continue;
        ++asked;
        if (auto index = installedIndex(engine, server, line.name, *version, stall)) held.take(*path, index->chunks);
    }
}

}  // namespace

std::string deltaDownloadName(const FileRecord& record) { return record.name + ".part"; }

namespace {

// The release index of the chunk store, when the manifest names one that
// verifies; the files it holds are given their plans from it.
std::shared_ptr<const ReleaseFiles> chooseFromStore(UpdateEngine& engine, const TreeLayout& server,
                                                    const ChunkCatalog& catalog, const DeltaOptions& options,
                                                    const std::set<std::string>& refused) {
    if (!catalog.release()) return nullptr;
    std::string problem;
    auto release = fetchReleaseIndex(server, *catalog.release(), options.stall, problem);
    if (!release) {
        engine.log().write("Chunk store: " + problem + "; files are fetched as the list serves them.");
        return nullptr;
    }
    auto shared = std::make_shared<const ReleaseFiles>(std::move(*release));
    chooseStoreFiles(engine, *shared, refused);
    std::size_t files = 0;
    for (const auto& record : engine.files()) files += record->delta && record->delta->fromStore;
    engine.log().write("Chunk store: " + std::to_string(files) + " of the " + std::to_string(engine.files().size()) +
                       " files to fetch are assembled from its chunks.");
    return shared;
}

std::shared_ptr<const ReleaseFiles> chooseDeltas(UpdateEngine& engine, const std::string& baseUrl,
                                                 const DeltaOptions& options, const std::set<std::string>& refused) {
    if (!options.enabled) return nullptr;
    LauncherState& state = engine.state();
    LauncherLog& log = engine.log();
    const std::string folder = state.endpoints.gameFolder.get();
    std::vector<FileRecord*> candidates;
    for (auto& owned : engine.files()) {
        FileRecord& record = *owned;
        // Only a file with something to build on, and large enough for chunks to spare much.
        if (record.plan.onDisk || record.size <= ChunkSizes{}.largest || record.delta || refused.contains(record.name))
            continue;
        // A file new to the folder may be built from others, but a first
        // install has none and fetches archives.
        if (!fileExists(listedPath(folder, record.name)) && !engine.hasRecordedParts(deltaDownloadName(record)) &&
            !engine.anyCachedDigest())
            continue;
        // A whole archive begun earlier is finished as it was begun.
        if (record.inArchive() && (engine.inZipList(record.archiveName) || engine.hasRecordedParts(record.archiveName)))
            continue;
        candidates.push_back(&record);
    }
    const bool anyWork = std::any_of(engine.files().begin(), engine.files().end(),
                                     [](const auto& record) { return !record->plan.onDisk; });
    if (!anyWork) return nullptr;
    const TreeLayout server(baseUrl);
    auto catalog = fetchChunkCatalog(server, options.listPublicKey, options.stall, options.manifestTimes, log);
    if (!catalog) return nullptr;
    auto store = chooseFromStore(engine, server, *catalog, options, refused);
    std::erase_if(candidates, [](const FileRecord* record) { return record->delta != nullptr; });
    if (candidates.empty() || catalog->empty()) return store;

    std::vector<Chosen> chosen;
    HeldChunks held;
    for (FileRecord* record : candidates) {
        if (engine.runStop().requested()) return store;
        const ChunkedFile* file = catalog->find(record->name, record->md5);
        if (!file) continue;
        std::string problem;
        auto index = fetchChunkIndex(server, *file, record->size, options.stall, problem);
        if (!index) {
            log.write("File '" + record->name + "': " + problem + "; it is fetched whole.");
            continue;
        }
        Chosen one{record, std::move(*index), file, engine.recordedPartsOf(deltaDownloadName(*record))};
        // A download of the file as it is, begun earlier in parts of its own, goes on as it was.
        if (!one.recorded.empty()) {
            bool anyChunk = false;
            std::uint64_t offset = 0;
            for (const auto& chunk : one.index.chunks) {
                anyChunk = anyChunk || one.recorded.contains(ByteRange::ofLength(offset, chunk.length).text());
                offset += chunk.length;
            }
            if (!anyChunk && !record->inArchive()) continue;
        }
        for (const auto& chunk : one.index.chunks) held.want(chunk.sha256);
        chosen.push_back(std::move(one));
    }
    // What the files being replaced hold is what a new version most shares.
    for (const auto& one : chosen) {
        if (!held.wantsAny() || engine.runStop().requested()) break;
        const std::string path = listedPath(folder, one.record->name);
        if (!fileExists(path)) continue;
        auto version = installedVersion(engine, *catalog, one.record->name, path);
        if (auto index =
                version ? installedIndex(engine, server, one.record->name, *version, options.stall) : std::nullopt) {
            held.take(path, index->chunks);
            continue;
        }
        held.scan(
            path, [&state](std::uint64_t bytes) { state.progress.digested += bytes; }, state.stops.cancelTransfers);
    }
    std::set<std::string> searched;
    for (const auto& one : chosen) searched.insert(one.record->name);
    searchOtherFiles(engine, server, *catalog, std::move(searched), held, options.stall);
    if (engine.runStop().requested()) return store;

    for (auto& one : chosen) {
        FileRecord& record = *one.record;
        auto plan = std::make_unique<DeltaPlan>();
        plan->packPath = one.file->packPath();
        plan->packSize = one.file->packSize;
        std::unordered_map<std::size_t, std::size_t> sourceOf;  // HeldChunks' number -> plan's
        std::uint64_t offset = 0;
        for (const auto& entry : one.index.chunks) {
            DeltaPlan::Chunk chunk;
            chunk.entry = entry;
            chunk.offset = offset;
            offset += entry.length;
            const HeldChunks::Place* place = held.find(entry.sha256);
            if (place && place->length == entry.length) {
                auto [mapped, added] = sourceOf.try_emplace(place->source, plan->sources.size());
                if (added) plan->sources.push_back(held.sourcePath(place->source));
                chunk.source = mapped->second;
                chunk.sourceOffset = place->offset;
            }
            plan->chunks.push_back(std::move(chunk));
        }
        findChunksInPlace(engine, record, listedPath(folder, deltaDownloadName(record)), one.recorded, *plan);
        // With nothing to build on, the archive is as small and needs no
        // request per piece.
        if (plan->heldBytes() == 0) continue;
        // The file comes as it is, under its ".part" name, checked and installed as any such file.
        if (record.inArchive()) {
            record.from = FetchFrom::FileAsIs;
            record.archiveName = record.name;
        }
        record.plan = FetchPlan{};
        record.plan.length = record.size;
        record.delta = std::move(plan);
    }
    return store;
}

// An archived file assembled by an earlier launch and fetched whole now
// leaves no half-built copy behind.
void dropUnusedDeltaDownloads(UpdateEngine& engine) {
    const std::string folder = engine.state().endpoints.gameFolder.get();
    for (auto& owned : engine.files()) {
        const FileRecord& record = *owned;
        const std::string name = deltaDownloadName(record);
        if (!record.inArchive() || !engine.hasRecordedParts(name)) continue;
        removeName(listedPath(folder, name));
        engine.finishDownload(name, false);
    }
}

}  // namespace

std::shared_ptr<const ReleaseFiles> planDeltas(UpdateEngine& engine, const std::string& baseUrl,
                                               const DeltaOptions& options, const std::set<std::string>& refused) {
    auto store = chooseDeltas(engine, baseUrl, options, refused);
    dropUnusedDeltaDownloads(engine);
    return store;
}
