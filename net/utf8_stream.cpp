#include "net/utf8_stream.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the character starting with lead, 0 when lead cannot start one.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the byte at position index (1-based) of a sequence may follow.
bool validContinuation(unsigned char lead, int index, unsigned char byte) {
    if ((byte & 0xC0) != 0x80) return false;
    if (index != 1) return true;
    // Overlong forms, surrogates and code points above U+10FFFF.
    if (lead == 0xE0) return byte >= 0xA0;
    if (lead == 0xED) return byte <= 0x9F;
    if (lead == 0xF0) return byte >= 0x90;
    if (lead == 0xF4) return byte <= 0x8F;
    return true;
}

}  // namespace

void Utf8StreamDecoder::feed(std::string_view block) {
    std::string bytes = pending_;
    bytes.append(block);
    pending_.clear();
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        int length = sequenceLength(lead);
        if (length == 0) {
            sink_ += kReplacement;
            ++i;
            continue;
        }
        int have = 1;
        while (have < length && i + have < bytes.size() &&
               validContinuation(lead, have, static_cast<unsigned char>(bytes[i + have])))
            ++have;
        if (have == length) {
            sink_.append(bytes, i, length);
            i += length;
        } else if (i + have == bytes.size()) {
            pending_ = bytes.substr(i);  // may complete in the next block
            return;
        } else {
            sink_ += kReplacement;
            i += have;
        }
    }
}

void Utf8StreamDecoder::finish() {
    if (!pending_.empty()) sink_ += kReplacement;
    pending_.clear();
}
