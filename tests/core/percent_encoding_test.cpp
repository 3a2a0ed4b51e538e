/*
 * Pins down percent encoding for its two sets of plain characters, first with readable examples
 * and then with all 256 byte values. The second test works out each expected result by itself from
 * the marks a set allows, so a character wrongly added to or dropped from either set is caught.
 */
#include "core/percent_encoding.h"

#include <gtest/gtest.h>

// The same character can differ between the sets: "/" stays as it is in UrlPath but becomes %2F in
// Unreserved. A "%" is escaped in both, so encoding a text twice changes it again.
TEST(PercentEncoding, KeepsOnlyItsPlainSetAndWritesUpperCaseHex) {
    struct Case {
        std::string text;
        PercentPlain plain;
        std::string encoded;
    } cases[] = {
        {"", PercentPlain::Unreserved, ""},
        {"AZaz09-._~", PercentPlain::Unreserved, "AZaz09-._~"},
        {"a b+c", PercentPlain::Unreserved, "a%20b%2Bc"},
        {"p&login=x%", PercentPlain::Unreserved, "p%26login%3Dx%25"},
        {"1#top/../?", PercentPlain::Unreserved, "1%23top%2F..%2F%3F"},
        {"!$'()*,;:@", PercentPlain::Unreserved, "%21%24%27%28%29%2A%2C%3B%3A%40"},
        {"\xC3\xA9\xFF", PercentPlain::Unreserved, "%C3%A9%FF"},  // bytes above 0x7F, never sign-extended
        {std::string("\0\n\x7F", 3), PercentPlain::Unreserved, "%00%0A%7F"},
        {"game1/with space/f.bin", PercentPlain::UrlPath, "game1/with%20space/f.bin"},
        {"a/b!$&'()*+,;=:@c-._~", PercentPlain::UrlPath, "a/b!$&'()*+,;=:@c-._~"},
        {"?#%[]\\\"<>`{}|^", PercentPlain::UrlPath, "%3F%23%25%5B%5D%5C%22%3C%3E%60%7B%7D%7C%5E"},
        {"\xD0\x94\xFF", PercentPlain::UrlPath, "%D0%94%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentEncode(c.text, c.plain), c.encoded) << c.text;
}

TEST(PercentEncoding, EveryByteIsPlainOrItsOwnEscape) {
    // Parallel to sets below: marks[i] lists what sets[i] keeps besides letters and digits.
    const std::string_view marks[] = {"-._~", "-._~/!$&'()*+,;=:@"};
    const PercentPlain sets[] = {PercentPlain::Unreserved, PercentPlain::UrlPath};
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 2; ++i) {
        // The counter is an int because a char could never reach 256 and the loop would not end.
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            // The ranges test the int, not the char, which may be negative above 0x7F. Byte 0 is
            // not found in marks, since a string_view leaves out the closing NUL.
            const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                               (byte >= '0' && byte <= '9') || marks[i].find(c) != std::string_view::npos;
            // For "/" (0x2F) the high half gives 2 and the low half 15, so "%2F". The round
            // brackets in the plain case matter: braces would make a two-character string of 1 and
            // c.
            const std::string expected = plain ? std::string(1, c) : std::string{'%', kHex[byte >> 4], kHex[byte & 15]};
            EXPECT_EQ(percentEncode(std::string(1, c), sets[i]), expected) << marks[i] << " " << byte;
        }
    }
}
