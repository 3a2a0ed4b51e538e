/*
 * Checks base64 in both directions with known pairs and a round trip of all 256 byte values, then
 * with malformed text that must give nullopt.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

TEST(Base64, MatchesTheStandardVectorsBothWays) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), c.plain);
    }
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    EXPECT_EQ(base64Decode(base64Encode(binary)), binary);
    // Blanks around the text are skipped; one inside it is refused, as "Zm 9v" below shows.
    EXPECT_EQ(base64Decode("  Zm9v\n"), "foo");
}

// "Zh==" has its padding right, but the unused low bits of h are not zero; "Zg==" is the canonical
// form of that byte.
TEST(Base64, RefusesWhatIsNotCanonicalBase64) {
    for (const char* bad : {"Zm9", "Zm9v!", "Z===", "Zm=v", "Zh==", "Zm9=Zm9v", "Zm 9v", "=Zm9"})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}
