#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file list ("filelist.dat"): one line per game file,
//
//   name|md5|size              fetched as it is, under its name
//   name|md5|size[archive]     fetched in an archive that holds it
//
// each ending in CR LF, UTF-8. Names have "\" between folders; an archive
// is named below the game files folder. A name or digest holds no "|" and
// no line end, an archive no "]".
struct ListEntry {
    std::string name;
    std::string md5;
    std::uint64_t size = 0;
    std::optional<std::string> archive;

    bool operator==(const ListEntry&) const = default;
};

// The entry of one line (without its LF) when it has exactly three fields
// between "|"s; a single "|" at the end opens no field. The size is the
// number the size field begins with, as strtoull reads it (0 for none);
// the archive is what lies between the first "[" and the "]" after it.
std::optional<ListEntry> listEntryOf(std::string_view line);

// Calls take(entry) for each line that is an entry, in order.
template <class Take>
void forEachListEntry(std::string_view text, Take take) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto entry = listEntryOf(text.substr(start, end - start));
        start = end + 1;
        if (entry) take(std::move(*entry));
    }
}

// The same, all at once.
std::vector<ListEntry> readFileList(std::string_view text);

// One line without its line end, and the whole list.
std::string fileListLine(const ListEntry& entry);
std::string fileListText(const std::vector<ListEntry>& entries);

// A ".zip" (exactly so) whose name mentions "resource" in any case is a
// resource archive: published as it is, kept and unpacked where it lies.
bool isResourceArchive(std::string_view name);

// A relative path ("data/a.bin") as the list names it ("data\a.bin"), and back.
std::string listedNameOf(std::string_view relative);
std::string relativeNameOf(std::string_view listedName);
