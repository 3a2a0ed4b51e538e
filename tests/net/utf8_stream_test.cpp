/*
 * Feeds the UTF-8 decoder text in blocks and checks the output after finish(), which settles a
 * character left incomplete at the end.
 */
#include "net/utf8_stream.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Utf8StreamDecoder, KeepsCharactersWholeAcrossEveryBlockSplit) {
    const std::string text = "1.4.7 \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x8E\xAE\n";
    // The text mixes characters of one to four bytes. The two loops try all divisions into three
    // blocks, including empty ones when both cuts coincide.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        for (std::size_t second = split; second <= text.size(); ++second) {
            std::string out;
            Utf8StreamDecoder decoder(out);
            decoder.feed(std::string_view(text).substr(0, split));
            decoder.feed(std::string_view(text).substr(split, second - split));
            decoder.feed(std::string_view(text).substr(second));
            decoder.finish();
            ASSERT_EQ(out, text) << split << "," << second;
        }
    }
}

TEST(Utf8StreamDecoder, ReplacesMalformedBytes) {
    // EF BF BD is the replacement character U+FFFD. A truncated sequence yields one, an impossible
    // sequence one per byte. Literals are split because "\xFFb" would read b as another hex digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE6\xB8" "x", "\xEF\xBF\xBD" "x"},               // cut short
        {"end\xE6\xB8", "end\xEF\xBF\xBD"},                 // cut short by the end of the stream
        {"true", "true"},
    };
    for (const auto& c : cases) {
        std::string out;
        Utf8StreamDecoder decoder(out);
        decoder.feed(c.in);
        decoder.finish();
        EXPECT_EQ(out, c.out);
    }
}
