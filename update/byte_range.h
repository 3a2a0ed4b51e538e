#pragma once

#include "core/invariant.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Bytes first to last of a download, both included: what a part asks for and
// what the lists record it under.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    static ByteRange ofLength(std::uint64_t offset, std::uint64_t length) {
        LAUNCHER_INVARIANT(length > 0, "a range holds at least one byte");
        return {offset, offset + length - 1};
    }

    std::uint64_t length() const { return last - first + 1; }

    // "first-last": the Range header's value and the lists' field, byte for byte.
    std::string text() const { return std::to_string(first) + "-" + std::to_string(last); }

    // The text form back; nothing unless it is exactly two decimals, first <= last.
    static std::optional<ByteRange> parse(std::string_view text) {
        ByteRange range;
        const char* end = text.data() + text.size();
        auto [dash, error] = std::from_chars(text.data(), end, range.first);
        if (error != std::errc() || dash == end || *dash != '-') return std::nullopt;
        auto [stop, error2] = std::from_chars(dash + 1, end, range.last);
        if (error2 != std::errc() || stop != end || dash + 1 == end || range.last < range.first) return std::nullopt;
        return range;
    }

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
