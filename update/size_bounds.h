#pragma once

#include <cstdint>
#include <string_view>

// What the server says about sizes is believed only this far: every size
// turns into memory for download parts and into bytes on disk.

// One file of the list. 1 TiB is far beyond any game file and keeps one
// record at 524,288 download parts of 2 MiB.
inline constexpr std::uint64_t kLargestRecordSize = std::uint64_t{1} << 40;

// The whole list. 4 TiB caps all records together at about two million parts.
inline constexpr std::uint64_t kLargestListTotal = std::uint64_t{1} << 42;

// The longest a single-file archive holding `contentSize` bytes under the
// name `name` can honestly be: deflate's stored blocks add 5 bytes per
// 65,535, so a thousandth covers them with room; 64 KiB covers the local
// and central headers with their names, zip64 extras, data descriptor and
// end records.
constexpr std::uint64_t largestArchiveSize(std::uint64_t contentSize, std::string_view name) {
    return contentSize + contentSize / 1000 + 64 * 1024 + 2 * name.size();
}
