/*
 * Checks whether a path can stand in the file list, and builds keys that make clashing paths
 * equal. nameProblem goes from plain byte checks to the launcher's own rules and returns the first
 * reason it meets, worded as the end of a message; its UTF-8 test comes first because the later
 * byte checks rely on it. caseKey does not depend on that test and takes bytes that are not UTF-8
 * too. Neither keeps anything between calls.
 */
#include "tools/publisher/publish_names.h"

#include "core/ascii_text.h"
#include "core/launcher_files.h"
#include "published/file_list.h"
#include "update/game_path.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace publisher {

namespace {

// Checks the value of each sequence as well as its shape: C3 A9 gives 3, then (3 << 6) | 0x29 =
// 0xE9, which is at least 0x80 and passes; C0 AF gives 0x2F, which one byte could hold, and fails.
bool isUtf8(std::string_view text) {
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = c;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // The loop below reads up to text[i + extra], so a sequence cut off by the end of the text
        // must stop here.
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, beyond Unicode, and UTF-16 halves are no text.
        if (point < kSmallest[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string nameProblem(std::string_view relative) {
    if (!isUtf8(relative)) return "it is not UTF-8 text, which the file list is";
    // Single bytes are enough to look at: in UTF-8 the bytes of a longer sequence are all 0x80 or
    // above and cannot pass for one of these.
    for (char c : relative) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "it holds a control character, which the file list cannot carry";
        if (c == '|') return "it holds '|', which separates the fields of the file list";
        if (c == '\\') return "it holds '\\', which separates folders in the file list";
        if (c == ']') return "it holds ']', which ends an archive's name in the file list";
    }
    // Web servers keep names that begin with a dot to themselves (nginx's
    // usual configuration, and the operator's own server): players would
    // ask for such a file forever.
    for (std::size_t start = 0; start <= relative.size();) {
        // The last part has no "/" behind it: npos becomes the size, and start then passes the
        // size and ends the loop.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end > start && relative[start] == '.')
            return "a part of its path begins with '.', which web servers do not serve";
        start = end + 1;
    }
    const std::string listed = listedNameOf(relative);
    if (!staysInGameFolder(listed)) return "the launcher would place it outside the game folder";
    if (isLauncherFileName(listed)) return "it is one of the launcher's own files, which no update may write";
    return {};
}

std::string caseKey(std::string_view relative) {
    // ASCII folds to its lower case and composes with nothing: most names of
    // a game need no Unicode tables.
    if (std::all_of(relative.begin(), relative.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return lowerAscii(std::string(relative));
    utf8proc_uint8_t* folded = nullptr;
    // With these options "É" and "E" plus a combining accent both give "é", and "straße" gives
    // "strasse", the key that "STRASSE" gets from the ASCII path above.
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(relative.data()),
                                                 static_cast<utf8proc_ssize_t>(relative.size()), &folded, options);
    // utf8proc_map allocates its result with malloc, so it goes back through std::free.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
    if (length < 0) return lowerAscii(std::string(relative));
    return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

}  // namespace publisher
