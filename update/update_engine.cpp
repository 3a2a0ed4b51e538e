#include "update/update_engine.h"

#include "platform/file_operations.h"
#include "update/game_path.h"

void UpdateEngine::loadLocalLists(const std::string& folder) {
    LocalLists lists = readLocalLists(folder, log_);
    std::lock_guard lock(lock_);
    for (auto& entry : lists.gameFiles) gameFileList_.append(std::move(entry));
    for (auto& name : lists.zips) zipList_.append(std::move(name));
    for (auto& entry : lists.downloadedParts) downloadedParts_.append(std::move(entry));
}

void UpdateEngine::saveLocalLists(const std::string& folder) {
    LocalLists lists;
    {
        std::lock_guard lock(lock_);
        // Closing the open downloads first makes their last-write times final.
        for (auto& record : files_) record->handle.close();
        for (auto& entry : downloadedParts_) {
            auto path = gamePath(folder, entry.archiveName);
            entry.writeTime = path ? lastWriteTime(*path) : 0;
        }
        lists.gameFiles.assign(gameFileList_.begin(), gameFileList_.end());
        lists.zips.assign(zipList_.begin(), zipList_.end());
        lists.downloadedParts.assign(downloadedParts_.begin(), downloadedParts_.end());
    }
    writeLocalLists(folder, lists);
}

LocalLists UpdateEngine::snapshot() const {
    std::lock_guard lock(lock_);
    LocalLists lists;
    lists.gameFiles.assign(gameFileList_.begin(), gameFileList_.end());
    lists.zips.assign(zipList_.begin(), zipList_.end());
    lists.downloadedParts.assign(downloadedParts_.begin(), downloadedParts_.end());
    return lists;
}

void UpdateEngine::rememberDigest(const std::string& name, const std::string& md5, std::uint64_t writeTime) {
    std::lock_guard lock(lock_);
    if (GameFileEntry* entry = gameFileList_.first(name)) {
        entry->md5 = md5;
        entry->writeTime = writeTime;
        return;
    }
    gameFileList_.append({name, md5, writeTime});
}

std::vector<GameFileEntry> UpdateEngine::cachedDigests(const std::string& name) const {
    std::lock_guard lock(lock_);
    return gameFileList_.allOf(name);
}

void UpdateEngine::addToZipList(const std::string& archiveName) {
    std::lock_guard lock(lock_);
    zipList_.append(archiveName);
}

bool UpdateEngine::inZipList(const std::string& archiveName) const {
    std::lock_guard lock(lock_);
    return zipList_.contains(archiveName);
}

bool UpdateEngine::removeOneFromZipList(const std::string& archiveName) {
    std::lock_guard lock(lock_);
    return zipList_.removeFirst(archiveName);
}

void UpdateEngine::recordPart(const std::string& archiveName, const std::string& range) {
    std::lock_guard lock(lock_);
    downloadedParts_.append({archiveName, range, 0});
}

std::optional<std::uint64_t> UpdateEngine::recordedPartTime(const std::string& archiveName,
                                                            const std::string& range) const {
    std::lock_guard lock(lock_);
    const DownloadedPartEntry* entry =
        downloadedParts_.findFirst(archiveName, [&](const DownloadedPartEntry& e) { return e.range == range; });
    if (!entry) return std::nullopt;
    return entry->writeTime;
}

void UpdateEngine::forgetPart(const std::string& archiveName, const std::string& range) {
    std::lock_guard lock(lock_);
    downloadedParts_.removeFirst(archiveName, [&](const DownloadedPartEntry& e) { return e.range == range; });
}

void UpdateEngine::finishDownload(const std::string& archiveName, bool toUnpack) {
    std::lock_guard lock(lock_);
    downloadedParts_.removeAll(archiveName);
    if (toUnpack) zipList_.append(archiveName);
}

FileRecord& UpdateEngine::addFile(std::unique_ptr<FileRecord> record) {
    std::lock_guard lock(lock_);
    files_.push_back(std::move(record));
    return *files_.back();
}

void UpdateEngine::removeFile(std::size_t index) {
    std::lock_guard lock(lock_);
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
}

void UpdateEngine::clearFiles() {
    std::lock_guard lock(lock_);
    files_.clear();
}

UpdateEngine& updateEngine() {
    static UpdateEngine* engine = new UpdateEngine(launcherState(), launcherLog());
    return *engine;
}
