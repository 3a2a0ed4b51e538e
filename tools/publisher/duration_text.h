#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace publisher {

// Seconds in "7d", "12h", "90m", "3600s" or "3600"; nothing for anything
// else, or for more than a century.
std::optional<std::int64_t> durationSeconds(std::string_view text);

}  // namespace publisher
