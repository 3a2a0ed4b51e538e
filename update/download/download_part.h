#pragma once

#include "update/byte_range.h"
#include "update/file_record.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// One ranged request of a download. The download's loop owns every field but
// stored, which the disk workers set.
struct DownloadPart {
    ByteRange range;
    FileRecord* file = nullptr;
    bool taken = false;                       // running, stored, or given up
    std::size_t lastFailedServer = SIZE_MAX;  // the next attempt goes elsewhere if it can
    std::uint64_t goneOn = 0;                 // bit per server that answered 404 or 410 for it
    int failures = 0;                         // attempts in a row that failed, for the back-off
    std::chrono::steady_clock::time_point notBefore{};
    bool waitsForServer = false;      // put back for the wait a server asked for
    std::atomic<bool> stored{false};  // on disk
    std::size_t server = SIZE_MAX;    // that sent the bytes stored
    // A hedge: the same range asked of another server while the first
    // transfer crawls. The first of the two to arrive is stored, the other ended.
    DownloadPart* hedgeOf = nullptr;
    bool hedged = false;  // a hedge of it was queued
    bool won = false;     // its range, or its hedge's, arrived
    DownloadPart& primary() { return hedgeOf ? *hedgeOf : *this; }
};

// The bit of server in FileRecord::servedBy and DownloadPart::goneOn.
inline std::uint64_t serverBit(std::size_t server) { return server < 64 ? std::uint64_t{1} << server : 0; }
