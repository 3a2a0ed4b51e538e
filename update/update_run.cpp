#include "update/update_run.h"

#include "net/transport.h"
#include "platform/file_operations.h"
#include "update/archive_unpack.h"
#include "update/file_check.h"
#include "update/game_path.h"

#include <algorithm>
#include <cstdio>

UpdateRun::UpdateRun(UpdateEngine& engine, ProgressSampler& sampler, std::string gameFolder, UpdateRunHooks hooks)
    : engine_(engine),
      state_(engine.state()),
      log_(engine.log()),
      sampler_(sampler),
      gameFolder_(std::move(gameFolder)),
      hooks_(std::move(hooks)) {}

void UpdateRun::resetProgress(std::uint64_t meter) {
    state_.progress.meter.set(meter);
    sampler_.resetLastSeen();
    sampler_.resetBytesSinceSample();
    state_.progress.permille = 0;
}

bool UpdateRun::waitForClosedGame() {
    while (hooks_.countGameClients() > 0)
        if (!hooks_.confirmCloseGame()) return false;
    return true;
}

bool UpdateRun::maintenanceAnnounced() {
    FetchResult flag = transport().getText({state_.endpoints.downloadBaseUrl.get() + "/update/is_update.dat"});
    return flag && flag.body == "true";
}

// Files fetched unpacked arrive under a ".part" name; each takes its real
// name only once its digest matches the list, so a damaged download is
// never installed and is fetched again by the next run.
void UpdateRun::installUnpackedFiles(RunResources& resources) {
    FileCheck check(engine_, resources);
    for (auto& owned : engine_.files()) {
        FileRecord& record = *owned;
        if (record.inArchive || !record.downloaded) continue;
        if (state_.stops.cancelTransfers) return;
        const std::string partial = *gamePath(gameFolder_, downloadName(record));
        const std::string path = *gamePath(gameFolder_, record.name);
        std::string digest = check.fileDigest(partial, record.size, false);
        // A digest cut short by the exit says nothing; the parts stay recorded.
        if (state_.stops.cancelTransfers) return;
        if (digest.empty() || lowerAscii(digest) != lowerAscii(record.md5)) {
            log_.write("File '" + record.name + "' downloaded with the digest " +
                       (digest.empty() ? "(unreadable)" : digest) + " instead of " + record.md5 +
                       "; it will be fetched again.");
            std::remove(partial.c_str());
            std::remove(path.c_str());
            engine_.finishDownload(downloadName(record), false);
            rejected_.push_back(record.name);
            continue;
        }
        if (!engine_.putInPlace(downloadName(record), partial, path)) {
            log_.write("File '" + record.name + "' could not take its place.");
            rejected_.push_back(record.name);
            continue;
        }
        engine_.rememberDigest(record.name, digest, lastWriteTime(path));
        if (record.resourceArchive) engine_.addToZipList(record.archiveName);
    }
}

void UpdateRun::unpackPhase(RunResources& resources) {
    std::uint64_t total = 0;
    bool any = false;
    ArchiveUnpack unpack(engine_, resources, {hooks_.confirmDiskSpace, hooks_.exitLauncher});
    for (auto& owned : engine_.files()) {
        if (state_.stops.cancelTransfers) break;
        FileRecord& record = *owned;
        if (record.inArchive) {
            total += record.size;
            any = true;
        } else if (record.resourceArchive && fileExists(*gamePath(gameFolder_, record.name))) {
            total += archiveContentSize(engine_, record);
            any = true;
        }
    }
    if (!any || state_.stops.cancelTransfers) return;
    resetProgress(0);
    state_.progress.total = total;
    state_.progress.statusKey = StatusKey::UnpackingFiles;
    log_.write("Unpacking files.");
    FileCheck check(engine_, resources);
    for (auto& owned : engine_.files()) {
        if (state_.stops.cancelTransfers) break;
        FileRecord& record = *owned;
        const std::string path = *gamePath(gameFolder_, record.name);
        if (record.inArchive || (record.resourceArchive && fileExists(path))) unpack.unpackArchive(record);
        if (record.inArchive || record.plannedParts > 0 || !fileExists(path)) continue;
        // An archive that was complete already: its cached digest is kept current.
        std::uint64_t writeTime = lastWriteTime(path);
        auto cached = engine_.cachedDigests(record.name);
        bool current = std::any_of(cached.begin(), cached.end(),
                                   [&](const GameFileEntry& entry) { return entry.writeTime == writeTime; });
        if (!current) engine_.rememberDigest(record.name, check.fileDigest(path, record.size, false), writeTime);
    }
    log_.write("Files unpacked.");
}

void UpdateRun::clearRunLists() { engine_.clearFiles(); }

void UpdateRun::runUpdate() {
    state_.endpoints.gameFolder.set(gameFolder_);
    state_.handshakes.fullCheckRequested = false;
    state_.stops.cancelTransfers = false;
    rejected_.clear();
    times_ = {};
    using Clock = std::chrono::steady_clock;
    log_.write("Start checking.");
    state_.progress.updateRunActive = true;
    state_.progress.total = 0;
    resetProgress(0);
    log_.write("Request file list.");

    std::string list;
    if (!fetchFileList(engine_, hooks_.listSource, list)) {
        state_.handshakes.fullCheckRequested = false;
        state_.progress.updateRunActive = false;
        return;
    }
    engine_.clearFiles();
    parseFileList(engine_, list);
    // Megabytes for a large game, and the records hold all of it now.
    std::string().swap(list);

    state_.endpoints.gameFolder.set(gameFolder_);
    resetProgress(0);
    auto phaseStart = Clock::now();
    RunResources resources;
    FileCheck check(engine_, resources);
    ArchiveUnpack resourceUnpack(engine_, resources, {hooks_.confirmDiskSpace, hooks_.exitLauncher});
    std::uint64_t bytesToDownload = check.checkFiles([&](FileRecord& record) { resourceUnpack.unpackArchive(record); });
    times_.check = Clock::now() - phaseStart;

    if (engine_.files().empty()) {
        log_.write("Checking finish.");
        state_.progress.statusKey = StatusKey::CheckFinish;
    } else {
        log_.write("Need download " + std::to_string(engine_.files().size()) + " files.");
        if (waitForClosedGame()) {
            if (maintenanceAnnounced()) {
                hooks_.maintenance();
                state_.progress.updateRunActive = false;  // reached only where ending is simulated
                return;
            }
            log_.write("Splitting files into parts.");
            {  // the parts are let go before unpacking, which needs memory of its own
                PartDownload download(engine_, {hooks_.confirmDiskSpace, hooks_.exitLauncher}, hooks_.download);
                std::uint64_t alreadyDownloaded = download.planParts();
                if (!download.parts().empty()) {
                    state_.progress.total = bytesToDownload;
                    resetProgress(alreadyDownloaded);
                    sampler_.resetSpeedWindow();
                    state_.progress.statusKey = StatusKey::DownloadFiles;
                    phaseStart = Clock::now();
                    download.run();
                    times_.download = Clock::now() - phaseStart;
                }
            }
            engine_.settlePartTimes(gameFolder_);
            phaseStart = Clock::now();
            if (!state_.stops.cancelTransfers) installUnpackedFiles(resources);
            unpackPhase(resources);
            times_.unpack = Clock::now() - phaseStart;
            log_.write("Freeing up memory for files.");
        } else {
            state_.progress.updateRunActive = false;
        }
        clearRunLists();
        log_.write("Updating finish.");
        state_.progress.statusKey = StatusKey::DownloadFinish;
    }
    state_.progress.playEnabled = true;
    state_.progress.updateRunActive = false;
}
