/*
 * Checks that parseIpv4 takes exactly four decimal octets of one to three digits, each at most
 * 255, and gives nullopt for anything else. The whole text must match, so blanks, signs, a prefix
 * length or a trailing dot are refused.
 */
#include "core/ipv4_address.h"

#include <gtest/gtest.h>

TEST(Ipv4Address, ReadsFourDecimalOctetsAndNothingElse) {
    struct Case {
        // A string_view carries its own length, which lets the case with an embedded NUL reach the
        // parser as eight bytes; a C string would end before it and look valid.
        std::string_view text;
        std::optional<Ipv4Octets> octets;
    } cases[] = {
        {"203.0.113.7", Ipv4Octets{203, 0, 113, 7}},
        {"0.0.0.0", Ipv4Octets{0, 0, 0, 0}},
        {"255.255.255.255", Ipv4Octets{255, 255, 255, 255}},
        {"127.1.2.3", Ipv4Octets{127, 1, 2, 3}},
        {"010.001.000.9", Ipv4Octets{10, 1, 0, 9}},  // leading zeros are decimal, not octal
        {"256.1.1.1", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"4294967423.0.0.1", std::nullopt},  // 2^32 + 127 must not wrap round to 127
        {"0127.0.0.1", std::nullopt},        // four digits, even though the value fits
        {"1.2.3", std::nullopt},
        {"127.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1.2.3.4/8", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.-2.3.4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"1.2.3.\xEF\xBC\x94", std::nullopt},  // a full-width digit four
        {std::string_view("1.2.3.4\0", 8), std::nullopt},
        {"localhost", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIpv4(c.text), c.octets) << c.text;
}
