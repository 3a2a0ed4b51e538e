/*
 * Checks how byteSize turns a size written as text into a number of bytes, and which texts it
 * refuses.
 */
#include "tools/publisher/size_text.h"

#include <gtest/gtest.h>

using publisher::byteSize;

TEST(SizeText, TakesBytesAndBinaryUnitsAndNothingElse) {
    // Units are powers of 1024 in either case, so "512K" is 524288. A refusal is nullopt, which
    // keeps it apart from "0".
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"16777216", 16777216},    {"512K", 512 * 1024},
        {"16M", 16 * 1024 * 1024}, {"16m", 16 * 1024 * 1024},
        {"2G", 2ull << 30},        {"0", 0},
        {"", std::nullopt},        {"M", std::nullopt},
        {"-1M", std::nullopt},     {"16 M", std::nullopt},
        {"16MB", std::nullopt},    {"1.5G", std::nullopt},
        {"1T", std::nullopt},      {"2000000000G", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(byteSize(text), bytes) << text;
}
