#pragma once

#include <string>
#include <string_view>

// Decodes a byte stream that arrives in blocks as UTF-8: a character whose
// bytes straddle two blocks is kept whole, and malformed bytes become U+FFFD,
// so what reaches the sink is always valid UTF-8.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(std::string& sink) : sink_(sink) {}

    void feed(std::string_view block);
    // Ends the stream: an unfinished character becomes U+FFFD.
    void finish();

private:
    std::string& sink_;
    std::string pending_;  // the start of a character still incomplete
};
