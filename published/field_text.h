#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The pieces of the tree's text formats: fields between separators, digests
// in hex and sizes in decimal, read strictly, as only a writer of the format
// writes them.

// Every field between separators, empty ones included; one field for a text without any.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// Exactly `digits` digits 0-9 and a-f.
bool isLowerHex(std::string_view text, std::size_t digits);

// Decimal digits without a sign or a leading zero, within 64 bits.
bool canonicalDecimal(std::string_view text, std::uint64_t& value);
