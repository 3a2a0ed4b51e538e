/*
 * Splits both versions into numbers, then compares them from the left until two differ. "1.4.7"
 * sorts before "1.10" because 4 is less than 10, where comparing text would say the opposite.
 */
#include "core/dotted_version.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

std::optional<std::vector<std::uint64_t>> numbersOf(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    while (true) {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Refuses empty text, a leading dot and a number too large for 64 bits.
        if (error != std::errc() || end == text.data()) return std::nullopt;
        numbers.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty()) return numbers;
        // A dot must be followed by something, so "1.4." is refused.
        if (text.front() != '.' || text.size() == 1) return std::nullopt;
        text.remove_prefix(1);
    }
}

}  // namespace

std::optional<int> compareDottedVersions(std::string_view a, std::string_view b) {
    auto left = numbersOf(a);
    auto right = numbersOf(b);
    if (!left || !right) return std::nullopt;
    for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        std::uint64_t x = i < left->size() ? (*left)[i] : 0;
        std::uint64_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
