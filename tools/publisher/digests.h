#pragma once

#include <string>
#include <string_view>

namespace publisher {

// Lower-case hex digests of bytes held in memory.
std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace publisher
