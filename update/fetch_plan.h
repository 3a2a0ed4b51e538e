#pragma once

#include "update/byte_range.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Where a listed file's bytes come from.
enum class FetchFrom : std::uint8_t {
    FileAsIs,         // the file itself, under a ".part" name until checked
    Archive,          // a zip holding the file alone, unpacked and then deleted
    ResourceArchive,  // a zip kept as it is and unpacked where it lies
};

// What becomes of the download once all its bytes are on disk.
enum class WhenComplete : std::uint8_t {
    Install,           // checked by its digest and given its real name
    Unpack,            // its entries written out, the archive deleted
    InstallAndUnpack,  // installed, then unpacked in place and kept
};

inline WhenComplete whenComplete(FetchFrom from) {
    switch (from) {
        case FetchFrom::Archive:
            return WhenComplete::Unpack;
        case FetchFrom::ResourceArchive:
            return WhenComplete::InstallAndUnpack;
        case FetchFrom::FileAsIs:
            break;
    }
    return WhenComplete::Install;
}

// What one file needs, decided by the check and completed by the part plan:
// the download's length, whether it is already whole on disk, and the ranges
// the download phase still has to fetch.
struct FetchPlan {
    std::uint64_t length = 0;  // 0: an empty file, or an archive the server gave no usable length
    // An archive asked for from its start without its length: the answer to
    // its first part tells it, which spares a first install a round trip per archive.
    bool lengthFromFirstPart = false;
    bool onDisk = false;  // whole from an earlier run: only what follows the download is left
    std::vector<ByteRange> ranges;

    // Splits [0, length) into parts of partSize and keeps those keep() accepts.
    template <typename Keep>
    void planRanges(std::uint64_t partSize, Keep&& keep) {
        ranges.clear();
        for (std::uint64_t offset = 0; offset < length; offset += partSize) {
            ByteRange range = ByteRange::ofLength(offset, std::min(partSize, length - offset));
            LAUNCHER_INVARIANT(ranges.empty() || ranges.back().last < range.first, "parts do not overlap");
            if (keep(range)) ranges.push_back(range);
        }
    }
};
