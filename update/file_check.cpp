#include "update/file_check.h"

#include "net/transport.h"
#include "platform/descriptor_io.h"
#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"
#include "update/game_path.h"
#include "update/size_queries.h"

#include <optional>

std::string FileCheck::fileDigest(const std::string& path, std::uint64_t expectedSize, bool countProgress) {
    UniqueFd fd = openForReading(path);
    if (!fd) return "";
    return digestOpenFile(fd.get(), expectedSize, countProgress, engine_.state(), resources_.md5, resources_.buffer);
}

bool FileCheck::needsDownload(FileRecord& record) {
    LauncherState& state = engine_.state();
    state.progress.statusKey = StatusKey::CheckFiles;
    const std::string folder = state.endpoints.gameFolder.get();
    const std::string path = listedPath(folder, record.name);
    if (state.progress.checkMode == CheckMode::FullCheck) {
        if (fileExists(path)) {
            std::string digest = fileDigest(path, record.size, true);
            engine_.rememberDigest(record.name, digest, lastWriteTime(path));
            return lowerAscii(record.md5) != lowerAscii(digest);
        }
        state.progress.meter.add(record.size);
        return true;
    }
    state.progress.meter.add(record.size);
    auto exists = [this](const std::string& file) { return listed_ ? listed_->fileExists(file) : fileExists(file); };
    if (record.inArchive() && exists(listedPath(folder, record.archiveName))) return true;
    // A file the digest cache knows, as it is now, to differ from the list is
    // fetched again: a new list converges without reading the installation.
    return !exists(path) || cachedDigestDiffers(record, path);
}

bool FileCheck::needsDownload(FileRecord& record, const DigestOutcome& ahead) {
    LauncherState& state = engine_.state();
    const std::string path = listedPath(state.endpoints.gameFolder.get(), record.name);
    if (!DigestWorkers::unchangedSince(path, ahead)) {
        // Written since it was read ahead (a resource archive unpacked
        // before it restored it): read as the walk finds it.
        state.progress.meter.subtract(ahead.counted);
        return needsDownload(record);
    }
    state.progress.statusKey = StatusKey::CheckFiles;
    if (!ahead.exists) {
        state.progress.meter.add(record.size);
        return true;
    }
    engine_.rememberDigest(record.name, ahead.digest, ahead.writeTime);
    return lowerAscii(record.md5) != lowerAscii(ahead.digest);
}

// Asks the file system only when some cached digest of the name differs, so
// a quick check of an unchanged game still reads no file times.
bool FileCheck::cachedDigestDiffers(const FileRecord& record, const std::string& path) const {
    auto cached = engine_.cachedDigests(record.name);
    const std::string listed = lowerAscii(record.md5);
    bool anyOther = false;
    for (const auto& entry : cached) anyOther = anyOther || lowerAscii(entry.md5) != listed;
    if (!anyOther) return false;
    auto digest = engine_.cachedDigestAt(record.name, lastWriteTime(path));
    return digest && lowerAscii(*digest) != listed;
}

std::uint64_t FileCheck::checkFiles(const Unpack& unpack) {
    LauncherState& state = engine_.state();
    LauncherLog& log = engine_.log();
    log.write("Checking files for the need to download.");
    std::uint64_t bytesToDownload = 0;
    const auto& files = engine_.files();
    const std::size_t count = files.size();
    // Workers digest in the walk's order while it logs, asks for sizes and
    // unpacks; it takes each digest when it reaches the file.
    std::optional<DigestWorkers> ahead;
    if (state.progress.checkMode == CheckMode::FullCheck && digestThreads_ > 0) {
        const std::string folder = state.endpoints.gameFolder.get();
        std::vector<DigestWorkers::Job> jobs;
        jobs.reserve(count);
        for (std::size_t i = count; i-- > 0;) jobs.push_back({listedPath(folder, files[i]->name), files[i]->size});
        ahead.emplace(state, log, std::move(jobs), digestThreads_);
    }
    // Dropped in one pass at the end: erasing each from the vector as it is
    // found would move the kept ones again and again.
    std::vector<bool> drop(count, false);
    // Archive lengths are asked while the walk goes on.
    SizeQueries sizes(engine_);
    if (state.progress.checkMode != CheckMode::FullCheck) listed_.emplace();
    for (std::size_t i = count; i-- > 0 && !engine_.runStop().requested();) {
        FileRecord& record = *files[i];
        log.write("Checking file '" + record.name + "'.");
        const bool need = ahead ? needsDownload(record, ahead->take(count - 1 - i, resources_.md5, resources_.buffer))
                                : needsDownload(record);
        if (need) {
            log.write("File '" + record.name + "' need to download.");
            // Only a download begun or complete on disk needs its length
            // before the first part: to plan the rest, or to know it is whole.
            if (!record.inArchive())
                record.plan.length = record.size;
            else if (engine_.inZipList(record.archiveName) || engine_.hasRecordedParts(record.archiveName))
                sizes.ask(record);
            else
                record.plan.lengthFromFirstPart = true;
            continue;
        }
        if (state.progress.checkMode == CheckMode::FullCheck && record.resourceArchive()) unpack(record);
        if (engine_.inZipList(record.archiveName)) {
            if (fileExists(listedPath(state.endpoints.gameFolder.get(), record.archiveName))) {
                record.plan.onDisk = true;
                continue;
            }
            engine_.removeOneFromZipList(record.archiveName);
        }
        drop[i] = true;
    }
    listed_.reset();
    sizes.finish();
    engine_.removeFiles(drop);
    for (const auto& record : engine_.files()) bytesToDownload += bytesToFetch(*record);
    return bytesToDownload;
}
