#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace publisher {

// The records of a zip archive holding one entry at offset 0, with nothing
// that changes from one run to the next: the time is always 1980-01-01
// 00:00, no extra field but zip64's, no attributes, no comment. Zip64 sizes
// and end records are written when `zip64` is set.
struct ZipEntryLayout {
    std::string name;  // UTF-8, "/" separators
    bool zip64 = false;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;        // uncompressed
    std::uint64_t storedSize = 0;  // as it lies in the archive

    // Its length depends on name and zip64 only, so it can be written
    // before the sizes are known and rewritten after.
    std::string localHeader() const;
    // The central directory and the end records; the entry's data ends at dataEnd.
    std::string directoryAndEnd(std::uint64_t dataEnd) const;

    // Whether an entry of `size` bytes named `nameLength` bytes needs zip64
    // records: its sizes, or where its data ends (and the directory begins),
    // reach `limit`. The data as stored is never longer than the file, so
    // this is known before the local header is written.
    static bool needsZip64(std::uint64_t size, std::size_t nameLength, std::uint64_t limit);

private:
    void putCommonFields(std::string& out) const;
    void putNameAndExtra(std::string& out) const;
};

// From this size or offset on, an entry needs zip64 records.
inline constexpr std::uint64_t kZip64Size = 0xFFFFFFFFu;

}  // namespace publisher
