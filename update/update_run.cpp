#include "update/update_run.h"

#include "core/invariant.h"
#include "core/launcher_files.h"
#include "core/progress_sampler.h"
#include "net/transport.h"
#include "platform/file_operations.h"
#include "published/tree_layout.h"
#include "published/version_files.h"
#include "update/archive_unpack.h"
#include "update/delta_preparation.h"
#include "update/file_check.h"
#include "update/game_path.h"
#include "update/unpack_workers.h"

#include <cstdio>

UpdateRun::UpdateRun(UpdateEngine& engine, UpdateConfig config, UpdateRunHooks hooks)
    : engine_(engine),
      state_(engine.state()),
      log_(engine.log()),
      config_(std::move(config)),
      hooks_(std::move(hooks)) {
    LAUNCHER_INVARIANT(!config_.gameFolder.empty() && config_.gameFolder.back() == '/',
                       "a run is given its game folder, ending in '/'");
}

bool UpdateRun::waitForClosedGame() {
    while (hooks_.countGameClients() > 0)
        if (!hooks_.confirmCloseGame()) return false;
    return true;
}

bool UpdateRun::maintenanceAnnounced() {
    FetchResult flag = transport().getText({TreeLayout(config_.baseUrl).maintenance()});
    return flag && announcesMaintenance(flag.body);
}

// A file of one chunk from the store, digested as it was written, takes its
// place as soon as it is whole, while the rest downloads: its MD5 is the
// listed one. Called on the disk worker that wrote it; a larger file,
// whose digest another thread makes, is installed after the download.
bool UpdateRun::installDigested(FileRecord& record) {
    if (!record.delta || !record.delta->oneChunk() || record.delta->md5.empty()) return false;
    if (lowerAscii(record.delta->md5) != lowerAscii(record.md5)) return false;  // judged after the download
    if (!takePlace(record, record.delta->md5)) return false;
    record.installed = true;
    return true;
}

// A download checked against its digest takes the file's name, and the
// digest cache learns it.
bool UpdateRun::takePlace(const FileRecord& record, const std::string& digest) {
    const std::string path = listedPath(config_.gameFolder, record.name);
    if (!engine_.putInPlace(downloadName(record), listedPath(config_.gameFolder, downloadName(record)), path))
        return false;
    // A rename keeps the time the download was closed with.
    engine_.rememberDigest(record.name, digest, record.writtenAt ? record.writtenAt : lastWriteTime(path));
    if (record.then() == WhenComplete::InstallAndUnpack) engine_.addToZipList(record.archiveName);
    return true;
}

// Files fetched unpacked arrive under a ".part" name; each takes its real
// name only once its digest matches the list, so a damaged download is
// never installed and is fetched again by the next run.
void UpdateRun::installUnpackedFiles(RunResources& resources) {
    FileCheck check(engine_, resources);
    for (auto& owned : engine_.files()) {
        FileRecord& record = *owned;
        if (record.then() == WhenComplete::Unpack || !record.downloaded || record.installed) continue;
        if (engine_.runStop().requested()) return;
        const std::string partial = listedPath(config_.gameFolder, downloadName(record));
        // Off the meter, which stands at the download's total; the digested
        // count tells the stall watch that this is work.
        // A file assembled from chunks was digested as they arrived.
        std::string digest = record.delta && !record.delta->md5.empty() ? record.delta->md5
                                                                        : check.fileDigest(partial, record.size, false);
        // A digest cut short by the exit says nothing; the parts stay recorded.
        if (engine_.runStop().requested()) return;
        if (digest.empty() || lowerAscii(digest) != lowerAscii(record.md5)) {
            log_.write("File '" + record.name + "' downloaded with the digest " +
                       (digest.empty() ? "(unreadable)" : digest) + " instead of " + record.md5 +
                       "; it will be fetched again.");
            // The installed file, if any, stays playable until a successor
            // with the listed digest replaces it.
            std::remove(partial.c_str());
            engine_.finishDownload(downloadName(record), false);
            rejected_.push_back(record.name);
            record.damaged = true;
            // Parts kept from an earlier launch may be of content the list
            // has replaced since under the same name; a whole new download can mend it.
            staleResume_ = staleResume_ || record.resumed;
            if (record.delta) {
                deltaRefused_.insert(record.name);
                deltaFallback_ = true;
            } else if (fromOrigin_.insert(record.name).second) {
                askOrigin_ = true;
            }
            continue;
        }
        if (!takePlace(record, digest)) {
            log_.write("File '" + record.name + "' could not take its place.");
            rejected_.push_back(record.name);
        }
    }
}

// What the workers did not unpack during the download is unpacked now:
// the single-file archives by the workers and this thread, then the
// archives of many entries in list order, once nothing else writes. The
// phase's meter starts at what the workers wrote before.
void UpdateRun::unpackPhase(RunResources& resources, UnpackWorkers& unpacking) {
    std::uint64_t total = 0;
    bool any = false;
    for (auto& owned : engine_.files()) {
        if (engine_.runStop().requested()) break;
        FileRecord& record = *owned;
        const WhenComplete then = record.then();
        // A gone download has nothing whole to unpack, unless it was whole already.
        if (record.gone && !(then == WhenComplete::Unpack && unpacking.handedIn(record))) continue;
        if (then == WhenComplete::Unpack) {
            total += record.size;
            any = true;
        } else if (then == WhenComplete::InstallAndUnpack && fileExists(listedPath(config_.gameFolder, record.name))) {
            total += archiveContentSize(engine_, record);
            any = true;
        }
    }
    if (!any || engine_.runStop().requested()) return;
    unpacking.startPhase(total);
    state_.progress.statusKey = StatusKey::UnpackingFiles;
    log_.write("Unpacking files.");
    for (auto& owned : engine_.files())
        if (owned->then() == WhenComplete::Unpack && !owned->gone) unpacking.add(*owned);
    unpacking.finish();
    FileCheck check(engine_, resources);
    for (auto& owned : engine_.files()) {
        if (engine_.runStop().requested()) break;
        FileRecord& record = *owned;
        const WhenComplete then = record.then();
        if (record.gone || then == WhenComplete::Unpack) continue;
        const std::string path = listedPath(config_.gameFolder, record.name);
        if (then == WhenComplete::InstallAndUnpack && fileExists(path)) unpacking.unpackHere(record);
        if (record.plannedParts > 0 || !fileExists(path)) continue;
        // A file that was complete already: its cached digest is kept current.
        std::uint64_t writeTime = lastWriteTime(path);
        if (!engine_.cachedDigestAt(record.name, writeTime))
            engine_.rememberDigest(record.name, check.fileDigest(path, record.size, false), writeTime);
    }
    log_.write("Files unpacked.");
}

// What the run knows of the records it worked on, once it is over: each
// file is there, and its digest, where the run learnt it, is the listed one.
void UpdateRun::findDifferences(FileCheck& check, UpdateOutcome& outcome) {
    for (const auto& record : engine_.files()) {
        // Checked against its digest as it took its place.
        if (record->installed) continue;
        const std::string path = listedPath(config_.gameFolder, record->name);
        if (!fileExists(path)) {
            outcome.differing.push_back({record->name, DifferingFile::Why::Missing});
            continue;
        }
        std::string digest = engine_.cachedDigestAt(record->name, lastWriteTime(path)).value_or("");
        if (digest.empty() && config_.checkMode == CheckMode::FullCheck && !engine_.runStop().requested())
            digest = check.fileDigest(path, record->size, false);
        if (!digest.empty() && lowerAscii(digest) != lowerAscii(record->md5))
            outcome.differing.push_back({record->name, DifferingFile::Why::Digest});
    }
}

UpdateOutcome UpdateRun::finish(UpdateOutcome outcome) {
    for (const auto& name : rejected_) outcome.differing.push_back({name, DifferingFile::Why::Rejected});
    if (outcome.result != UpdateResult::FolderMatches) return outcome;
    switch (engine_.runStop().cause()) {
        case StopCause::NoDiskSpace:
            outcome.result = UpdateResult::NoDiskSpace;
            outcome.reason = "Stopped: no disk space.";
            return outcome;
        case StopCause::GaveUp:
            outcome.result = UpdateResult::GaveUp;
            outcome.reason = "Gave up: the run made no progress.";
            return outcome;
        case StopCause::Requested:
            outcome.result = UpdateResult::Stopped;
            outcome.reason = "Stopped before the game folder was brought up to date.";
            return outcome;
        case StopCause::None:
            break;
    }
    if (outcome.differing.empty()) {
        outcome.reason = "The game folder matches the file list.";
        return outcome;
    }
    outcome.result = UpdateResult::FolderDiffers;
    outcome.reason = "The game folder does not match the file list:";
    for (const auto& file : outcome.differing) outcome.reason += "\n  " + describe(file);
    return outcome;
}

// The version file is written after the list, and caches may hold either
// longer: a version file that disagrees with the signed list means the list
// is being republished. Both are read again a few times; the signed version
// is what counts when they still disagree.
std::optional<FetchedList> UpdateRun::takeList() {
    std::optional<FetchedList> list = fetchFileList(engine_, config_.listSource);
    std::optional<std::string> announced = config_.announcedVersion;
    auto disagree = [&] { return list && list->signedVersion && announced && *announced != *list->signedVersion; };
    for (int again = 0; again < kListRereads && disagree() && !engine_.runStop().requested(); ++again) {
        log_.write("The version file announces game version '" + *announced + "' but the signed file list is for '" +
                   *list->signedVersion + "': the list is being republished; both are fetched again shortly.");
        config_.listSource.sleep(std::chrono::seconds(2));
        FetchResult file = transport().getText({TreeLayout(config_.baseUrl).gameVersion()});
        if (file && file.status == 200) announced = file.body;
        std::optional<FetchedList> newer = fetchFileList(engine_, config_.listSource);
        if (!newer) {
            // The list taken first stands; the failed fetch ended nothing.
            state_.progress.statusKey = StatusKey::CheckFiles;
            state_.progress.playEnabled = false;
            break;
        }
        list = std::move(newer);
    }
    if (disagree()) log_.write("The signed file list's game version '" + *list->signedVersion + "' is taken.");
    return list;
}

// A list vouches for its own version when it is signed; one taken unsigned
// has only the version file's word. A version other than the installed one
// makes the run check every file.
void UpdateRun::chooseCheckMode(const FetchedList& list) {
    const std::optional<std::string> version = list.signedVersion ? list.signedVersion : config_.announcedVersion;
    if (version && !state_.versions.gameVersion.is(*version)) {
        if (config_.checkMode != CheckMode::FullCheck)
            log_.write("Game version '" + *version + "' is not the installed '" + state_.versions.gameVersion.get() +
                       "': every file is checked.");
        config_.checkMode = CheckMode::FullCheck;
        state_.versions.gameVersion.set(*version);
    }
    state_.progress.checkMode = config_.checkMode;
}

// A mirror that sent bytes of a file that arrived damaged serves something
// other than the operator's tree: it is left out of the rest of the run, and
// the files are fetched again without it. The download server is the
// operator's own, and is never set aside. True when a mirror was.
bool UpdateRun::setAsideDamagingMirrors(const std::vector<std::string>& servers) {
    std::uint64_t blamed = 0;
    for (const auto& record : engine_.files()) {
        const std::uint64_t mirrors = record->servedBy & ~serverBit(0);
        if (!record->damaged || mirrors == 0) continue;
        blamed |= mirrors;
        std::string from;
        for (std::size_t server = 0; server < servers.size(); ++server)
            if (record->servedBy & serverBit(server)) from += (from.empty() ? "" : ", ") + servers[server];
        log_.write("File '" + record->name + "' arrived damaged; its bytes came from " + from + ".");
    }
    for (std::size_t server = 1; server < servers.size(); ++server) {
        if (!(blamed & serverBit(server))) continue;
        auto& mirrors = config_.download.mirrors;
        mirrors.erase(std::remove(mirrors.begin(), mirrors.end(), servers[server]), mirrors.end());
        log_.write("The mirror " + servers[server] + " sent bytes that are not the listed files; it is set aside " +
                   "for the rest of this run.");
    }
    return blamed != 0;
}

// A download begun for a name this list does not download (an archive
// fetched as a fallback, then replaced by a release; a delta of a version
// since replaced) can never be finished: it goes, file and records, so no
// half-fetched copy stays in the game folder for good.
void UpdateRun::dropUnlistedDownloads() {
    std::set<std::string> listed;
    for (const auto& record : engine_.files()) {
        listed.insert(record->archiveName);
        listed.insert(downloadName(*record));
        listed.insert(deltaDownloadName(*record));
    }
    for (const auto& name : engine_.recordedDownloads()) {
        if (listed.count(name) || engine_.inZipList(name) || isLauncherFileName(name)) continue;
        if (auto path = gamePath(config_.gameFolder, name)) std::remove(path->c_str());
        engine_.finishDownload(name, false);
        log_.write("Download '" + name + "' is not needed by the file list any more; what it held is removed.");
    }
}

// Downloads of files the server no longer has are of no use unless the
// newer list names them too.
void UpdateRun::dropGoneDownloads() {
    for (const auto& name : gone_) {
        bool named = false;
        for (const auto& record : engine_.files()) named = named || downloadName(*record) == name;
        if (named) continue;
        std::remove(listedPath(config_.gameFolder, name).c_str());
        engine_.finishDownload(name, false);
    }
}

// A file whose chunk path failed is fetched whole by the next pass; what
// its download holds is let go, so that pass starts it afresh.
bool UpdateRun::dropFailedDeltas() {
    bool any = false;
    for (const auto& record : engine_.files()) {
        if (!record->delta || !record->delta->failed) continue;
        record->handle.close();
        std::remove(listedPath(config_.gameFolder, downloadName(*record)).c_str());
        engine_.finishDownload(downloadName(*record), false);
        deltaRefused_.insert(record->name);
        any = true;
    }
    return any;
}

UpdateRun::Pass UpdateRun::runPass(UpdateOutcome& outcome, bool lastPass, std::uint64_t checkTotal) {
    using Clock = std::chrono::steady_clock;
    state_.endpoints.gameFolder.set(config_.gameFolder);
    startProgressPhase(state_, 0, checkTotal);
    auto phaseStart = Clock::now();
    RunResources resources;
    FileCheck check(engine_, resources);
    ArchiveUnpack resourceUnpack(engine_, {hooks_.confirmDiskSpace});
    std::uint64_t bytesToDownload = check.checkFiles([&](FileRecord& record) { resourceUnpack.unpackArchive(record); });
    outcome.times.check += Clock::now() - phaseStart;

    if (engine_.files().empty()) {
        log_.write("Checking finish.");
        state_.progress.statusKey = StatusKey::CheckFinish;
        return Pass::NothingToFetch;
    }
    log_.write("Need download " + std::to_string(engine_.files().size()) + " files.");
    if (!waitForClosedGame()) {
        outcome.result = UpdateResult::StoppedByAnswer;
        outcome.reason = "Stopped: the game is still running.";
        return Pass::GameRunning;
    }
    if (maintenanceAnnounced()) {
        outcome.result = UpdateResult::Maintenance;
        outcome.reason = "The server announced maintenance; try again later.";
        return Pass::Maintenance;
    }
    std::optional<StoreFetch> store;
    if (auto release = planDeltas(engine_, config_.baseUrl,
                                  {config_.deltaUpdates,
                                   config_.listSource.listPublicKey,
                                   config_.listSource.stallLimit,
                                   {config_.listSource.now, config_.acceptedManifests}},
                                  deltaRefused_))
        store.emplace(std::move(release));
    log_.write("Splitting files into parts.");
    std::vector<std::string> servers;
    {
        // Single-file archives are unpacked as soon as each is whole, while the rest downloads.
        UnpackWorkers unpacking(engine_, {config_.unpackThreads, hooks_.confirmDiskSpace});
        {  // the parts are let go before the unpack phase, which needs memory of its own
            // Files fetched as they are, resource archives among them, are
            // checked and put in place after the download.
            PartDownload download({.records = engine_,
                                   .gameFolder = config_.gameFolder,
                                   .downloadBase = config_.baseUrl,
                                   .options = config_.download,
                                   .stop = engine_.runStop(),
                                   .progress = state_.progress,
                                   .log = log_,
                                   .transport = transport(),
                                   .confirmDiskSpace = hooks_.confirmDiskSpace,
                                   .fileDownloaded =
                                       [this, &unpacking](FileRecord& record) {
                                           if (record.then() == WhenComplete::Unpack)
                                               unpacking.add(record);
                                           else
                                               installDigested(record);
                                       },
                                   .store = store ? &*store : nullptr});
            servers = download.serverBases();
            std::uint64_t alreadyDownloaded = download.planParts();
            if (!download.parts().empty()) {
                // Archives whole before the download need not wait for it.
                for (const auto& record : engine_.files())
                    if (record->then() == WhenComplete::Unpack && !record->gone &&
                        (record->plan.onDisk || record->downloaded))
                        unpacking.add(*record);
                // A delta fetches only its missing chunks, compressed.
                bytesToDownload = 0;
                for (const auto& record : engine_.files())
                    bytesToDownload += record->delta ? record->delta->fetchBytes() : bytesToFetch(*record);
                if (store) bytesToDownload += store->fetchBytes();
                startProgressPhase(state_, alreadyDownloaded, bytesToDownload);
                state_.progress.statusKey = StatusKey::DownloadFiles;
                phaseStart = Clock::now();
                download.run();
                outcome.times.download += Clock::now() - phaseStart;
            }
        }
        engine_.settlePartTimes(config_.gameFolder);
        phaseStart = Clock::now();
        if (!engine_.runStop().requested()) installUnpackedFiles(resources);
        unpackPhase(resources, unpacking);
    }  // the workers are joined before the records are looked at again
    outcome.times.unpack += Clock::now() - phaseStart;

    gone_.clear();
    for (const auto& record : engine_.files())
        if (record->gone) gone_.push_back(downloadName(*record));
    mirrorSetAside_ = setAsideDamagingMirrors(servers);
    deltaFallback_ = dropFailedDeltas() || deltaFallback_;
    const bool fetchAgain = deltaFallback_ || askOrigin_;
    if (!engine_.runStop().requested() && (((!gone_.empty() || staleResume_ || mirrorSetAside_) && !lastPass) ||
                                           (fetchAgain && (!lastPass || !fallbackPass_))))
        return Pass::Again;
    findDifferences(check, outcome);
    return Pass::Fetched;
}

UpdateOutcome UpdateRun::runUpdate() {
    UpdateOutcome outcome;
    state_.endpoints.gameFolder.set(config_.gameFolder);
    state_.progress.checkMode = config_.checkMode;
    state_.handshakes.fullCheckRequested = false;
    engine_.runStop().clear();
    rejected_.clear();
    gone_.clear();
    deltaRefused_.clear();
    fromOrigin_.clear();
    fallbackPass_ = false;
    log_.write("Start checking.");
    state_.progress.updateRunActive = true;

    // A second pass only when the server no longer had files of the list,
    // a resumed download proved stale, a mirror was set aside or a file's
    // chunks could not be used: a release replaced during the download is
    // followed, once, and a file whose chunks failed gets its archive.
    Pass end = Pass::NothingToFetch;
    int passes = 2;
    for (int pass = 1; pass <= passes; ++pass) {
        // Nothing is known of the list before its statement is read.
        startProgressPhase(state_, 0, 0);
        log_.write("Request file list.");
        std::optional<FetchedList> list = takeList();
        if (!list) {
            state_.handshakes.fullCheckRequested = false;
            state_.progress.updateRunActive = false;
            outcome.result = UpdateResult::NoFileList;
            const std::string refusal = config_.listSource.listPublicKey.empty()
                                            ? unsignedListRefusal(config_.listSource, config_.baseUrl)
                                            : "";
            outcome.reason = refusal.empty() ? "No file list could be fetched from " + config_.baseUrl + "." : refusal;
            return outcome;
        }
        chooseCheckMode(*list);
        engine_.clearFiles();
        const std::uint64_t checkTotal = parseFileList(engine_, list->text);
        for (const auto& record : engine_.files()) record->fromOrigin = fromOrigin_.count(record->name) > 0;
        // Megabytes for a large game, and the records hold all of it now.
        list.reset();
        dropGoneDownloads();
        dropUnlistedDownloads();
        rejected_.clear();
        staleResume_ = false;
        deltaFallback_ = false;
        askOrigin_ = false;
        end = runPass(outcome, pass == passes, checkTotal);
        if (end != Pass::Again) break;
        // Files whose chunks failed on the last pass still get their whole archive, once.
        if (pass == passes) {
            fallbackPass_ = true;
            ++passes;
        }
        log_.write(!gone_.empty()    ? "The release moved on while files were fetched; the file list is fetched again."
                   : mirrorSetAside_ ? "Files that arrived damaged are fetched again from the other servers."
                   : staleResume_
                       ? "Files resumed from an earlier launch arrived damaged; they are fetched again whole."
                   : askOrigin_ ? "Files that arrived with another digest than the list's are asked again past the "
                                  "caches in between."
                                : "Files whose chunks could not be used are fetched whole.");
        state_.progress.statusKey = StatusKey::CheckFiles;
    }
    if (end == Pass::Maintenance) {
        // The lists stay as they are: the program ends and saves them.
        state_.progress.updateRunActive = false;
        return outcome;
    }
    if (end != Pass::NothingToFetch) {
        if (end == Pass::Fetched) log_.write("Freeing up memory for files.");
        engine_.clearFiles();
        log_.write("Updating finish.");
        state_.progress.statusKey = StatusKey::DownloadFinish;
    }
    state_.progress.playEnabled = true;
    state_.progress.updateRunActive = false;
    return finish(std::move(outcome));
}
