/*
 * Holds the digests of game files, the archives waiting to be unpacked and the finished parts of
 * downloads in memory under lock_, and carries them to and from disk. At a start, loadLocalLists
 * reads the saved lists and merges in what the journal kept from an interrupted run. While files
 * arrive, the record, finish and forget methods change the lists; saveLocalLists then settles the
 * parts' times, writes everything and discards the journal. A method ending in Locked expects its
 * caller to hold lock_.
 */
#include "update/update_engine.h"

#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "update/game_path.h"

#include "platform/descriptor_io.h"
#include "platform/file_status.h"

#include <cstdio>
#include <set>
#include <unordered_map>

void UpdateEngine::loadLocalLists(const std::string& folder) {
    LocalLists lists = readLocalLists(folder, log_);
    {
        std::lock_guard lock(lock_);
        // The entries are added to those already in memory, not put in their place.
        for (auto& entry : lists.gameFiles) gameFileList_.append(std::move(entry));
        for (auto& name : lists.zips) zipList_.append(std::move(name));
        for (auto& entry : lists.downloadedParts) downloadedParts_.append(std::move(entry));
    }
    const std::string journalPath = folder + kPartsJournalName;
    JournalEntries journal = readPartsJournal(journalPath, log_);
    if (!journal.found) return;
    mergeJournal(folder, journal);
    // Written before the journal goes, so a crash in between loses nothing;
    // lists that could not be written leave it for the next start.
    if (writeLocalLists(folder, snapshot()))
        removeName(journalPath);
    else
        log_.write("Journal: the local lists could not be written; the journal is kept.");
}

// A journal line is taken while its download is still the file it was
// written into: there, a regular file of the journalled size. Every later
// part changed the file's write time, so all its parts, old and new, take
// the time it has now; the digest checked after the download catches what a
// power cut may still have torn.
void UpdateEngine::mergeJournal(const std::string& folder, const JournalEntries& journal) {
    std::unordered_map<std::string, std::optional<std::uint64_t>> times;  // by name; nothing: not taken
    auto timeOf = [&](const JournalPart& part) {
        // Each file is looked at once, however many parts the journal has for it, and a refusal is
        // remembered too, so its log line comes once.
        auto [known, added] = times.try_emplace(part.name);
        if (!added) return known->second;
        const std::string path = listedPath(folder, part.name);
        auto status = foldersBelowArePlain(folder, path) ? linkStatusOf(path) : std::nullopt;
        if (status && status->isRegular() && status->size == part.size)
            known->second = lastWriteTime(path);
        else
            log_.write("Journal: the parts of '" + part.name + "' are dropped: the file is gone or changed.");
        return known->second;
    };
    std::lock_guard lock(lock_);
    std::size_t taken = 0;
    for (const auto& part : journal.parts) {
        auto time = timeOf(part);
        if (!time) continue;
        // The saved lists may already have this part. It is not added twice, though it still
        // counts as taken.
        bool known = downloadedParts_.findFirst(
                         part.name, [&](const DownloadedPartEntry& e) { return e.range == part.range; }) != nullptr;
        if (!known) downloadedParts_.append({part.name, part.range, *time});
        ++taken;
    }
    // With a saved part timed 100 and a journalled one of the same file, now written at 200, both
    // end at 200. Downloads the journal does not mention keep their times.
    for (auto& entry : downloadedParts_)
        if (auto found = times.find(entry.archiveName); found != times.end() && found->second)
            entry.writeTime = *found->second;
    // An archive no longer on disk has nothing left to unpack and is not listed.
    for (const auto& name : journal.zips)
        if (!zipList_.contains(name) && fileExists(listedPath(folder, name))) zipList_.append(name);
    log_.write("Journal: " + std::to_string(taken) + " parts recovered from an interrupted run.");
}

void UpdateEngine::beginJournalGeneration(const std::string& path) {
    std::set<std::string> waiting;
    {
        std::lock_guard lock(lock_);
        // Copied so that the journal does its work without lock_ held.
        waiting.insert(zipList_.begin(), zipList_.end());
    }
    journal_.startGeneration(path, waiting);
}

void UpdateEngine::settlePartTimesLocked(const std::string& folder) {
    // Closing the open downloads first makes their last-write times final.
    for (auto& record : files_) record->handle.close();
    // Writing a later part moves the file's time, so each part of a download takes the time the
    // file has now; 0 stands where the name gives no usable path.
    for (auto& entry : downloadedParts_) {
        auto path = gamePath(folder, entry.archiveName);
        entry.writeTime = path ? lastWriteTime(*path) : 0;
    }
}

void UpdateEngine::settlePartTimes(const std::string& folder) {
    std::lock_guard lock(lock_);
    settlePartTimesLocked(folder);
}

bool UpdateEngine::saveLocalLists(const std::string& folder) {
    LocalLists lists;
    {
        std::lock_guard lock(lock_);
        // Settled and copied under one lock, so no part recorded in between is written with its
        // time still at 0.
        settlePartTimesLocked(folder);
        lists.gameFiles.assign(gameFileList_.begin(), gameFileList_.end());
        lists.zips.assign(zipList_.begin(), zipList_.end());
        lists.downloadedParts.assign(downloadedParts_.begin(), downloadedParts_.end());
    }
    // The lists name finished parts; their data reaches the disk first.
    const bool synced = journal_.flush();
    // The lists are written even if the sync failed, but the journal goes only when both
    // succeeded.
    const bool written = writeLocalLists(folder, lists);
    if (synced && written) {
        journal_.discard();
        log_.write("Local lists saved.");
        return true;
    }
    log_.write(written ? "Local lists saved; the journal is kept: finished parts could not all be synced."
                       : "The local lists could not be written; the journal of finished parts is kept.");
    return false;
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
    // A known name has its entry updated in place, so remembering a digest again does not lengthen
    // the list.
    if (GameFileEntry* entry = gameFileList_.first(name)) {
        entry->md5 = md5;
        entry->writeTime = writeTime;
        return;
    }
    gameFileList_.append({name, md5, writeTime});
}

std::optional<std::string> UpdateEngine::cachedDigestAt(const std::string& name, std::uint64_t writeTime) const {
    std::optional<std::string> digest;
    // Only an entry with exactly this write time answers, so a file written since has no cached
    // digest; among several matches the last wins.
    for (const auto& entry : cachedDigests(name))
        if (entry.writeTime == writeTime) digest = entry.md5;
    return digest;
}

bool UpdateEngine::anyCachedDigest() const {
    std::lock_guard lock(lock_);
    return gameFileList_.size() > 0;
}

std::vector<GameFileEntry> UpdateEngine::cachedDigests(const std::string& name) const {
    std::lock_guard lock(lock_);
    return gameFileList_.allOf(name);
}

void UpdateEngine::addToZipList(const std::string& archiveName) {
    {
        std::lock_guard lock(lock_);
        zipList_.append(archiveName);
    }
    journal_.zipListed(archiveName);
}

bool UpdateEngine::inZipList(const std::string& archiveName) const {
    std::lock_guard lock(lock_);
    return zipList_.contains(archiveName);
}

bool UpdateEngine::removeOneFromZipList(const std::string& archiveName) {
    std::lock_guard lock(lock_);
    // Takes off a single entry: a name listed twice is still listed once afterwards.
    return zipList_.removeFirst(archiveName);
}

void UpdateEngine::recordPart(const std::string& archiveName, const ByteRange& range) {
    std::lock_guard lock(lock_);
    // The time stays 0 until settlePartTimes or saveLocalLists, as the file may still be written
    // to.
    downloadedParts_.append({archiveName, range.text(), 0});
}

std::optional<std::uint64_t> UpdateEngine::recordedPartTime(const std::string& archiveName,
                                                            const ByteRange& range) const {
    const std::string key = range.text();
    std::lock_guard lock(lock_);
    const DownloadedPartEntry* entry =
        downloadedParts_.findFirst(archiveName, [&](const DownloadedPartEntry& e) { return e.range == key; });
    // Nothing means the part is not recorded; a time of 0 means it is, but without a settled time.
    if (!entry) return std::nullopt;
    return entry->writeTime;
}

std::unordered_map<std::string, std::uint64_t> UpdateEngine::recordedPartsOf(const std::string& archiveName) const {
    std::unordered_map<std::string, std::uint64_t> parts;
    std::lock_guard lock(lock_);
    // For a range recorded twice the first entry's time stays, the one recordedPartTime would
    // give.
    for (const auto& entry : downloadedParts_.allOf(archiveName)) parts.try_emplace(entry.range, entry.writeTime);
    return parts;
}

bool UpdateEngine::hasRecordedParts(const std::string& archiveName) const {
    std::lock_guard lock(lock_);
    return downloadedParts_.contains(archiveName);
}

std::set<std::string> UpdateEngine::recordedDownloads() const {
    std::lock_guard lock(lock_);
    std::set<std::string> names;
    for (const auto& entry : downloadedParts_) names.insert(entry.archiveName);
    return names;
}

void UpdateEngine::forgetPart(const std::string& archiveName, const ByteRange& range) {
    const std::string key = range.text();
    std::lock_guard lock(lock_);
    // Only the first matching entry goes; a part recorded twice remains recorded once.
    downloadedParts_.removeFirst(archiveName, [&](const DownloadedPartEntry& e) { return e.range == key; });
}

void UpdateEngine::finishDownload(const std::string& archiveName, bool toUnpack) {
    {
        // Both changes share one lock, so no other thread finds the archive with neither parts nor
        // a place on the zip list.
        std::lock_guard lock(lock_);
        downloadedParts_.removeAll(archiveName);
        if (toUnpack) zipList_.append(archiveName);
    }
    if (toUnpack) journal_.zipListed(archiveName);
}

bool UpdateEngine::putInPlace(const std::string& archiveName, const std::string& from, const std::string& to) {
    {
        std::lock_guard lock(lock_);
        // The parts are forgotten before the rename and stay so if it fails; false then tells the
        // caller that the file did not move.
        downloadedParts_.removeAll(archiveName);
    }
    // Not under the lock, which the disk workers share while they install
    // files and record parts.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

FileRecord& UpdateEngine::addFile(std::unique_ptr<FileRecord> record) {
    std::lock_guard lock(lock_);
    files_.push_back(std::move(record));
    // The record lives on the heap, so this reference outlasts growth of the list, until
    // removeFiles or clearFiles drops the record.
    return *files_.back();
}

void UpdateEngine::removeFiles(const std::vector<bool>& drop) {
    std::lock_guard lock(lock_);
    std::size_t kept = 0;
    // Moves the kept records forward in their order; an index beyond drop is kept. With A, B, C
    // and drop {false, true}, C lands on B's slot, which destroys B, and the list shrinks to two.
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (i >= drop.size() || !drop[i]) files_[kept++] = std::move(files_[i]);
    files_.resize(kept);
}

void UpdateEngine::clearFiles() {
    std::lock_guard lock(lock_);
    files_.clear();
}

UpdateEngine& updateEngine() {
    // Made at the first call and never deleted, so it can still be used while other static objects
    // are destroyed at exit.
    static UpdateEngine* engine = new UpdateEngine(launcherState(), launcherLog());
    return *engine;
}
