/*
 * Parses a byte count whose optional unit letter becomes a left shift.
 */
#include "tools/publisher/size_text.h"

#include <charconv>

namespace publisher {

std::optional<std::uint64_t> byteSize(std::string_view text) {
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
        if (shift != 0) text.remove_suffix(1);
    }
    std::uint64_t count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // A lone "K" is empty by now and gives nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Checked before shifting, so no bits are lost: "16M" has shift 20 and limit 2^40, and gives
    // 16777216.
    if (count > (std::uint64_t{1} << (60 - shift))) return std::nullopt;
    return count << shift;
}

}  // namespace publisher
