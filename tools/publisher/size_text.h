#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace publisher {

// Bytes in "16777216", "512K", "16M" or "2G" (binary units, either case);
// nothing for anything else, or for more than 2^60 bytes.
std::optional<std::uint64_t> byteSize(std::string_view text);

}  // namespace publisher
