/*
 * Escapes text byte by byte, so one UTF-8 character can become several escapes. "%" is plain in
 * neither set, so encoding twice changes the text again.
 */
#include "core/percent_encoding.h"

namespace {

bool isPlain(unsigned char byte, PercentPlain plain) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    std::string_view marks = plain == PercentPlain::UrlPath ? "-._~/!$&'()*+,;=:@" : "-._~";
    return marks.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string percentEncode(std::string_view text, PercentPlain plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (isPlain(byte, plain)) {
            out += c;
        } else {
            out += '%';
            // High four bits first: a space, 0x20, gives "%20".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}
