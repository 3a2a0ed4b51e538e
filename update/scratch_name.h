#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name one folder entry may have on the file systems a game
// folder lies on (ext4, btrfs, xfs, NTFS through ntfs-3g).
inline constexpr std::size_t kLongestFileName = 255;

// Where work on path is written before it takes path's name: path + suffix,
// or, where that name would be too long, a short name in the same folder
// made from the digest of path's last name, so that a file whose own name
// just fits can still be written whole before it is put in place.
std::string scratchPathFor(const std::string& path, std::string_view suffix);
