#pragma once

#include "core/launcher_log.h"
#include "platform/unique_fd.h"
#include "update/disk_space_wait.h"
#include "update/download/download_part.h"
#include "update/run_stop.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class UpdateEngine;
class DeltaDigests;

// Where a record's download is written, and the name its finished parts are
// recorded under: the archive itself, or for a file fetched unpacked a
// ".part" file beside it, which takes the real name only once complete and
// checked, so an interrupted download never passes for the file.
std::string downloadName(const FileRecord& record);

// Opens or creates path without truncating it and reserves size bytes, so a
// full disk shows at once. Nothing open on failure (errno tells why).
UniqueFd createPreallocatedFile(const std::string& path, std::uint64_t size, LauncherLog& log);

// The files a download writes: each created and presized once, its parts
// written at their place, recorded and journalled, and the file closed and
// announced once its last part is on disk. Called from the disk workers.
class DownloadTargets {
public:
    struct Inputs {
        UpdateEngine& records;
        std::string gameFolder;
        RunStop& stop;
        LauncherLog& log;
        DiskSpaceWait& diskSpace;
        std::chrono::milliseconds descriptorWait;
        std::function<void(FileRecord&)> fileDownloaded;  // may be empty
    };

    explicit DownloadTargets(Inputs inputs) : in_(std::move(inputs)) {}

    void setDeltaDigests(DeltaDigests* digests) { deltaDigests_ = digests; }

    // Creates the file the parts of file are written into, once. False when
    // it cannot be had: the run is stopping, or the name can never be created.
    bool open(const std::string& prefix, FileRecord& file);
    // A part's bytes, all of its range, at their place in its file.
    void storePart(const std::string& prefix, DownloadPart& part, const char* bytes);
    // A piece of a chunk pack: each chunk checked and written where it
    // belongs, in the file itself or, for a pack of the store, in every file
    // that needs it.
    void storeChunks(const std::string& prefix, DownloadPart& part, const char* bytes, const std::string& from);
    // The whole file, which one transfer brought; every part of it not yet
    // stored is then recorded. False when the file cannot be created.
    bool storeWhole(const std::string& prefix, FileRecord& file, const char* bytes,
                    const std::vector<DownloadPart*>& parts);
    // The file's last part is on disk.
    void finishFile(FileRecord& file);

    // The chunk path of a file is given up, once, for its whole archive; for
    // a pack of the store, that of every file still waiting for its chunks.
    void failDelta(FileRecord& file, const std::string& why);
    // The log line of a file whose download finds no room on its disk.
    void sayRoomNeeded(const FileRecord& file, const std::string& target, std::uint64_t bytes);

private:
    bool writeAt(const std::string& prefix, FileRecord& file, std::string_view bytes, std::uint64_t offset,
                 const std::function<bool()>& unwanted);
    void partDone(DownloadPart& part);
    void storeCarried(const std::string& prefix, DownloadPart& part, const char* bytes, const std::string& from);
    bool writeCarried(const std::string& prefix, FileRecord& file, std::size_t chunk, std::string_view bytes,
                      std::size_t server);

    bool makeFoldersOf(const std::string& target);

    Inputs in_;
    DeltaDigests* deltaDigests_ = nullptr;
    // Folders this download made or found plain: each is looked at once, not once a file.
    std::mutex foldersLock_;
    std::unordered_set<std::string> foldersMade_;
    // A file is created once; different files at once, striped by record.
    std::array<std::mutex, 64> createLocks_;
};
