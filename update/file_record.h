#pragma once

#include "update/delta_plan.h"
#include "update/fetch_plan.h"
#include "update/write_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One line of the server's file list, as the current update run works on it.
struct FileRecord {
    std::uint64_t plannedParts = 0;
    std::atomic<std::uint64_t> partsDone{0};
    std::string name;         // relative, backslashes as the list writes them
    std::string archiveName;  // what is downloaded: the bracketed archive, or name
    std::string md5;
    std::uint64_t size = 0;
    FetchFrom from = FetchFrom::FileAsIs;
    FetchPlan plan;      // set by the check for a file that needs work
    WriteHandle handle;  // open while parts are written
    // Every part of the download is on disk (this run's or recorded ones).
    std::atomic<bool> downloaded{false};
    // The download's last-write time when it was closed whole; 0: unknown.
    std::uint64_t writtenAt = 0;
    // Checked and given its real name during the download.
    std::atomic<bool> installed{false};
    // The server said it no longer has the download (update/moved_on.h).
    std::atomic<bool> gone{false};
    // Some parts of the download were on disk from an earlier launch.
    bool resumed = false;
    // A bit per server that sent bytes of this run's download: bit 0 the
    // download server, then the mirrors in the order the download took them.
    std::atomic<std::uint64_t> servedBy{0};
    // The download proved not to be the listed file: its digest, or its archive, was wrong.
    std::atomic<bool> damaged{false};
    // Fetched past every cache between the server and here: an earlier
    // download of this run arrived with another digest than the list's.
    std::atomic<bool> fromOrigin{false};

    // Set when the file is assembled from chunks: what is held is copied,
    // the rest fetched from its chunk pack, and the download is the file
    // itself (fetched as it is, whatever the list serves it as).
    std::unique_ptr<DeltaPlan> delta;

    WhenComplete then() const { return whenComplete(from); }
    bool inArchive() const { return from == FetchFrom::Archive; }
    bool resourceArchive() const { return from == FetchFrom::ResourceArchive; }
};

// What the download phase fetches of record as its check planned it.
inline std::uint64_t bytesToFetch(const FileRecord& record) {
    if (record.plan.onDisk) return 0;
    // Until its answer, an archive counts as its content.
    return record.plan.lengthFromFirstPart ? record.size : record.plan.length;
}
