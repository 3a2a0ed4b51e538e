#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "update/file_record.h"
#include "update/local_lists.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The game file update engine's process-wide state: the local file lists,
// kept from one launch to the next, and the records of the current run.
class UpdateEngine {
public:
    UpdateEngine(LauncherState& state, LauncherLog& log) : state_(state), log_(log) {}

    // Reads the three lists from folder (ending in "/") at start. Bad lines
    // and names that would leave the folder are logged and dropped.
    void loadLocalLists(const std::string& folder);

    // Writes the three lists into folder, each file whole or not at all.
    void saveLocalLists(const std::string& folder);

    // Digest cache: the first entry of that name gets the new digest and
    // time, or a new entry is added.
    void rememberDigest(const std::string& name, const std::string& md5, std::uint64_t writeTime);

    bool inZipList(const std::string& archiveName) const;
    // Removes the first occurrence; false when there was none.
    bool removeOneFromZipList(const std::string& archiveName);

    std::vector<GameFileEntry> gameFileList;
    std::vector<std::string> zipList;
    std::vector<DownloadedPartEntry> downloadedParts;
    std::mutex downloadedPartsLock;  // while download threads run
    std::vector<std::unique_ptr<FileRecord>> files;
    // The file of the last part that failed, for reports of a stuck download.
    SharedText lastFailedFile;
    // The file whose archive size is being asked for, for reports of a stuck check.
    SharedText sizeQueryFile;

    LauncherState& state() { return state_; }
    LauncherLog& log() { return log_; }

private:
    void loadGameFileList(const std::string& path);
    void loadZipList(const std::string& path);
    void loadDownloadedParts(const std::string& path);

    LauncherState& state_;
    LauncherLog& log_;
};

// The process-wide engine.
UpdateEngine& updateEngine();
