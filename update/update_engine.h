#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "update/byte_range.h"
#include "update/file_record.h"
#include "update/indexed_list.h"
#include "update/local_lists.h"
#include "update/parts_journal.h"
#include "update/run_stop.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The game file update engine's process-wide state: the local file lists,
// kept from one launch to the next, and the records of the current run.
// The lists are changed by the run and its download threads and saved by
// whichever thread ends the program, so they live behind the engine's lock.
class UpdateEngine {
public:
    UpdateEngine(LauncherState& state, LauncherLog& log)
        : state_(state), log_(log), stop_(state.stops.cancelTransfers) {}

    // Reads the three lists from folder (ending in "/") at start. Bad lines
    // and names that would leave the folder are logged and dropped;
    // duplicates stay as they are. A journal left by a run that never
    // saved them is merged in, the lists written, and the journal removed
    // once they are on disk.
    void loadLocalLists(const std::string& folder);

    // Closes the run's open downloads, so that their last-write times are
    // final, syncs the data of the parts finished since the journal's last
    // flush, records those times in the part entries and writes the three
    // lists into folder, each file whole or not at all. Only when all of it
    // reached the disk does the journal go; otherwise it stays, logged, for
    // the next start. False then. Safe while a run and its download threads
    // are still going.
    bool saveLocalLists(const std::string& folder);

    // Where the download threads make their finished parts durable.
    PartsJournal& journal() { return journal_; }

    // Starts the journal's generation for a run at path (empty: no journal):
    // of what earlier runs of this process journalled, only the archives
    // still in the zip list are carried over.
    void beginJournalGeneration(const std::string& path);

    // The first half of saving: the open downloads are closed and each
    // part entry takes its file's write time, so that a later run of this
    // process trusts the parts this one finished.
    void settlePartTimes(const std::string& folder);

    // A copy of the three lists as they are now.
    LocalLists snapshot() const;

    // Digest cache: the first entry of that name gets the new digest and
    // time, or a new entry is added.
    void rememberDigest(const std::string& name, const std::string& md5, std::uint64_t writeTime);
    // Every cache entry of that name, in list order.
    std::vector<GameFileEntry> cachedDigests(const std::string& name) const;
    // The digest cache knows some file: the game folder is not a first install.
    bool anyCachedDigest() const;
    // The digest cached for name at that write time (the last such entry);
    // nothing when the cache does not know the file as it is now.
    std::optional<std::string> cachedDigestAt(const std::string& name, std::uint64_t writeTime) const;

    // Archives complete on disk and still to be unpacked; duplicates allowed.
    void addToZipList(const std::string& archiveName);
    bool inZipList(const std::string& archiveName) const;
    // Removes the first occurrence; false when there was none.
    bool removeOneFromZipList(const std::string& archiveName);

    // Parts of downloads that are on disk, by the name they are written
    // under and their range. A new entry's time is set when it is saved.
    void recordPart(const std::string& archiveName, const ByteRange& range);
    // The time saved with the first entry of that part; nothing when none.
    std::optional<std::uint64_t> recordedPartTime(const std::string& archiveName, const ByteRange& range) const;
    // Every recorded part of archiveName: its range text and the time saved with it.
    std::unordered_map<std::string, std::uint64_t> recordedPartsOf(const std::string& archiveName) const;
    // Some part of archiveName is recorded as on disk.
    bool hasRecordedParts(const std::string& archiveName) const;
    // Every name with parts recorded as on disk.
    std::set<std::string> recordedDownloads() const;
    // Removes the first entry of that part.
    void forgetPart(const std::string& archiveName, const ByteRange& range);
    // Every part of archiveName is on disk: its entries go and, when it is
    // to be unpacked, it joins the zip list, in one step, so that a save
    // never sees the download neither in parts nor complete.
    void finishDownload(const std::string& archiveName, bool toUnpack);

    // A download checked whole loses its part entries, then takes its real
    // name: a save between the two costs at most fetching it again, and
    // never keeps entries for a file that is installed.
    bool putInPlace(const std::string& archiveName, const std::string& from, const std::string& to);

    // The current run's records. Only the run's thread changes this list,
    // and only through the calls below, so it reads it without the lock.
    const std::vector<std::unique_ptr<FileRecord>>& files() const { return files_; }
    FileRecord& addFile(std::unique_ptr<FileRecord> record);
    // Removes the records whose index is true in drop, keeping the order of the rest.
    void removeFiles(const std::vector<bool>& drop);
    void clearFiles();
    // Where the records' files lie on the download server, fixed when the
    // list is read (a record's address is made when it is needed: at a
    // hundred thousand files, keeping each costs megabytes).
    void setFilesUrl(std::string url) { filesUrl_ = std::move(url); }
    const std::string& filesUrl() const { return filesUrl_; }

    // The file of the last part that failed, for reports of a stuck download.
    SharedText lastFailedFile;
    // An unsigned list that may not be taken is reported once per process.
    std::atomic<bool> unsignedListRefused{false};
    // The file whose archive size is being asked for, for reports of a stuck check.
    SharedText sizeQueryFile;

    LauncherState& state() { return state_; }
    LauncherLog& log() { return log_; }
    // The stop token of every run on this engine.
    RunStop& runStop() { return stop_; }

private:
    struct NameOf {
        const std::string& operator()(const GameFileEntry& entry) const { return entry.name; }
    };
    struct Itself {
        const std::string& operator()(const std::string& name) const { return name; }
    };
    struct ArchiveOf {
        const std::string& operator()(const DownloadedPartEntry& entry) const { return entry.archiveName; }
    };

    void settlePartTimesLocked(const std::string& folder);
    void mergeJournal(const std::string& folder, const JournalEntries& journal);

    LauncherState& state_;
    LauncherLog& log_;
    RunStop stop_;
    PartsJournal journal_{log_};
    // Guards the lists and the record list's changes. Taken before a
    // record's write handle lock, never after it.
    mutable std::mutex lock_;
    IndexedList<GameFileEntry, NameOf> gameFileList_;
    IndexedList<std::string, Itself> zipList_;
    IndexedList<DownloadedPartEntry, ArchiveOf> downloadedParts_;
    std::vector<std::unique_ptr<FileRecord>> files_;
    std::string filesUrl_;
};

// The process-wide engine.
UpdateEngine& updateEngine();
