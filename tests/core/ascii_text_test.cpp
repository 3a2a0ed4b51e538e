#include "core/ascii_text.h"

#include <gtest/gtest.h>

TEST(AsciiText, LowersOnlyTheAsciiCapitals) {
    struct Case {
        std::string text;
        std::string lowered;
    } cases[] = {
        {"", ""},
        {"Kelvo_AR.EXE", "kelvo_ar.exe"},
        {"@AZ[`az{", "@az[`az{"},  // the neighbours of both alphabets stay
        {"D41D8CD98F00B204E9800998ECF8427E", "d41d8cd98f00b204e9800998ecf8427e"},
        {"\xC3\x84rger", "\xC3\x84rger"},                  // UTF-8 "Ä" is two bytes, left as they are
        {"\xC4\xD6\xDC", "\xC4\xD6\xDC"},                  // Windows-1252 capitals are not ASCII
        {std::string("A\0B", 3), std::string("a\0b", 3)},  // a NUL byte neither ends nor shortens it
    };
    for (const auto& c : cases) EXPECT_EQ(lowerAscii(c.text), c.lowered) << c.text;
}

TEST(AsciiText, EveryOtherByteIsKept) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c;
        EXPECT_EQ(lowerAscii(std::string(1, c)), std::string(1, expected)) << byte;
    }
}
