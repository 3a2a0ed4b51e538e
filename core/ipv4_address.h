#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

using Ipv4Octets = std::array<std::uint8_t, 4>;

// Exactly four decimal numbers of one to three digits, each 0-255, separated
// by dots and nothing around them. A leading zero is still decimal ("010" is
// 10); shorthands such as "127.1" and hexadecimal are not addresses here.
std::optional<Ipv4Octets> parseIpv4(std::string_view text);
