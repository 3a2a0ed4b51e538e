/*
 * Turns file list text into entries and entries back into text, and converts names between the
 * list's separators and those of paths. Reading is lenient: lines that don't split into three
 * fields are passed over, while writing has one fixed form. A list read and written again can
 * therefore lose lines or change in form.
 */
#include "published/file_list.h"

#include "core/ascii_text.h"

#include <cstdlib>

namespace {

std::string withSeparator(std::string_view name, char from, char to) {
    std::string out(name);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

}  // namespace

std::optional<ListEntry> listEntryOf(std::string_view line) {
    std::string_view fields[3];
    std::size_t count = 0, start = 0;
    // A bar at the very end leaves start at line.size() and ends the loop: "a|b|3|" gives three
    // fields, "a|b|" just two and is refused.
    while (start < line.size()) {
        if (count == 3) return std::nullopt;
        std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) bar = line.size();
        fields[count++] = line.substr(start, bar - start);
        start = bar + 1;
    }
    if (count != 3) return std::nullopt;

    ListEntry entry;
    entry.name = fields[0];
    entry.md5 = fields[1];
    std::string size(fields[2]);
    auto open = size.find('[');
    auto close = open == std::string::npos ? open : size.find(']', open);
    if (close != std::string::npos) {
        entry.archive = size.substr(open + 1, close - open - 1);
        size.resize(open);
    }
    // strtoull stops at the first character that is no digit, so a CR left from a CR LF ending
    // doesn't matter: "48\r" reads as 48.
    entry.size = std::strtoull(size.c_str(), nullptr, 10);
    return entry;
}

std::vector<ListEntry> readFileList(std::string_view text) {
    std::vector<ListEntry> entries;
    forEachListEntry(text, [&entries](ListEntry entry) { entries.push_back(std::move(entry)); });
    return entries;
}

std::string fileListLine(const ListEntry& entry) {
    std::string line = entry.name + "|" + entry.md5 + "|" + std::to_string(entry.size);
    if (entry.archive) line += "[" + *entry.archive + "]";
    return line;
}

std::string fileListText(const std::vector<ListEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) text += fileListLine(entry) + "\r\n";
    return text;
}

bool isResourceArchive(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot) != ".zip") return false;
    // The ending is compared as written, only the word in lower case: "MyResource.zip" matches,
    // "resource.ZIP" doesn't.
    return lowerAscii(std::string(name)).find("resource") != std::string::npos;
}

std::string listedNameOf(std::string_view relative) { return withSeparator(relative, '/', '\\'); }

std::string relativeNameOf(std::string_view listedName) { return withSeparator(listedName, '\\', '/'); }
