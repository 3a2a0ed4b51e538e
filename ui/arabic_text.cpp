/*
 * Turns logical UTF-8 into shaped, visually ordered UTF-8 through FriBidi, and remembers each
 * result by its input. Entries are never dropped, so the set of texts passed in should stay small.
 */
#include "ui/arabic_text.h"

#include <fribidi.h>

#include <unordered_map>
#include <vector>

namespace {

std::string shape(const std::string& text) {
    // UTF-8 never decodes to more code points than it has bytes, and each takes at most four bytes
    // again on the way back.
    std::vector<FriBidiChar> logical(text.size() + 1);
    FriBidiStrIndex length = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, text.data(),
                                                         static_cast<FriBidiStrIndex>(text.size()), logical.data());
    std::vector<FriBidiChar> visual(static_cast<std::size_t>(length) + 1);
    FriBidiParType direction = FRIBIDI_PAR_RTL;
    if (!fribidi_log2vis(logical.data(), length, &direction, visual.data(), nullptr, nullptr, nullptr)) return text;
    std::string out(static_cast<std::size_t>(length) * 4 + 1, '\0');
    FriBidiStrIndex bytes = fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, visual.data(), length, out.data());
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

}  // namespace

const std::string& visualArabic(const std::string& logicalUtf8) {
    // The frame loop is the only caller.
    static std::unordered_map<std::string, std::string> shaped;
    auto found = shaped.find(logicalUtf8);
    if (found == shaped.end()) found = shaped.emplace(logicalUtf8, shape(logicalUtf8)).first;
    // References into an unordered_map survive later insertions, so callers may keep this one.
    return found->second;
}
