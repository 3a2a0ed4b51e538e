/*
 * Turns a duration text into seconds by taking off a unit letter, if there is one, and reading the
 * rest as a whole number.
 */
#include "tools/publisher/duration_text.h"

#include <charconv>

namespace publisher {

std::optional<std::int64_t> durationSeconds(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'd':
                unit = 24 * 3600;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'm':
                unit = 60;
                break;
            case 's':
                unit = 1;
                break;
            default:
                // Zero marks a last character that is no unit; it stays in the text, as the last 0
                // of "3600" does.
                unit = 0;
        }
        if (unit != 0) text.remove_suffix(1);
        if (unit == 0) unit = 1;
    }
    std::int64_t count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Also turns down a lone unit such as "d", whose text is empty by now.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 0) return std::nullopt;
    constexpr std::int64_t kCentury = 100LL * 366 * 24 * 3600;
    // Dividing the limit keeps the product from overflowing: for days it is 3162240000 / 86400 =
    // 36600, so "36600d" passes and "36601d" does not.
    if (count > kCentury / unit) return std::nullopt;
    return count * unit;
}

}  // namespace publisher
