#include "tools/publisher/zip_layout.h"

namespace publisher {

namespace {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
constexpr std::uint32_t kMask32 = 0xFFFFFFFFu;

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value & kMask32));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint16_t flagsFor(const std::string& name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return kUtf8Name;
    return 0;
}

std::uint32_t low32(std::uint64_t value, bool zip64) { return zip64 ? kMask32 : static_cast<std::uint32_t>(value); }

// Version 2.0 reads deflate; 4.5 zip64.
std::uint16_t versionOf(bool zip64) { return zip64 ? 45 : 20; }

// The local header's fixed fields before the name.
constexpr std::uint64_t kLocalHeaderFixed = 30;

}  // namespace

bool ZipEntryLayout::needsZip64(std::uint64_t size, std::size_t nameLength, std::uint64_t limit) {
    return size >= limit || kLocalHeaderFixed + nameLength + size >= limit;
}

// From "version needed" to the extra field's length: the same in the local
// header and in the central directory.
void ZipEntryLayout::putCommonFields(std::string& out) const {
    put16(out, versionOf(zip64));
    put16(out, flagsFor(name));
    put16(out, deflated ? kMethodDeflated : kMethodStored);
    put16(out, 0);
    put16(out, kDosDate1980);
    put32(out, crc);
    put32(out, low32(storedSize, zip64));
    put32(out, low32(size, zip64));
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, zip64 ? 20 : 0);
}

// The name and the zip64 extra field that follow the fixed fields of either header.
void ZipEntryLayout::putNameAndExtra(std::string& out) const {
    out += name;
    if (zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, size);
        put64(out, storedSize);
    }
}

std::string ZipEntryLayout::localHeader() const {
    std::string out;
    put32(out, 0x04034b50);
    putCommonFields(out);
    putNameAndExtra(out);
    return out;
}

std::string ZipEntryLayout::directoryAndEnd(std::uint64_t dataEnd) const {
    std::string out;
    put32(out, 0x02014b50);
    put16(out, versionOf(zip64));  // made by: MS-DOS, so no Unix attributes are read
    putCommonFields(out);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, 0);  // the entry starts the archive
    putNameAndExtra(out);
    const std::uint64_t directorySize = out.size();
    if (zip64) {
        const std::uint64_t record = dataEnd + directorySize;
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, versionOf(true));
        put16(out, versionOf(true));
        put32(out, 0);
        put32(out, 0);
        put64(out, 1);
        put64(out, 1);
        put64(out, directorySize);
        put64(out, dataEnd);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(directorySize));
    put32(out, low32(dataEnd, zip64));
    put16(out, 0);
    return out;
}

}  // namespace publisher
