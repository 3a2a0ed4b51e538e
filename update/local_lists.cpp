/*
 * Loads three line-based text files into vectors and saves them again. Reading passes each line
 * through forEachLine; lines with several fields then go through splitFields and parseWriteTime,
 * and a line that fails a check is dropped while the rest still load. Saving builds each file's
 * text in memory and hands it over whole. Both directions share one layout, fields joined by bars
 * in a fixed order, so a change to one needs the same change in the other.
 */
#include "update/local_lists.h"

#include "platform/atomic_file.h"
#include "platform/file_operations.h"
#include "update/game_path.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

// The standard string-to-unsigned conversion: blanks, an optional sign,
// digits up to the first non-digit. Nothing when there is no digit or the
// value does not fit.
std::optional<std::uint64_t> parseWriteTime(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull leaves errno alone when it succeeds, so an ERANGE left over from an earlier call
    // would make a good value look too large.
    errno = 0;
    unsigned long long value = std::strtoull(begin, &end, 10);
    if (end == begin || errno == ERANGE) return std::nullopt;
    return value;
}

// Calls lineFn(line, number) for each line, LF-terminated, a CR before the
// LF removed; false when the file cannot be opened.
template <class LineFn>
bool forEachLine(const std::string& path, LineFn lineFn) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    int number = 0;
    // A last line without an LF still comes through. Empty lines are counted too, so the number
    // matches the line's place in the file.
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lineFn(line, number);
    }
    return true;
}

void readGameFileList(const std::string& path, LauncherLog& log, std::vector<GameFileEntry>& list) {
    // A file that cannot be opened leaves the list empty and logs nothing, as the result is not
    // looked at here.
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        auto fields = splitFields(line);
        const std::string where = "Error loading game file list: line " + std::to_string(number);
        // The return ends the callback for this line only, and reading goes on. A line "a|b|"
        // stops here, since it gives two fields, while "a|b|5|" gives three and passes.
        if (fields.size() != 3) return log.write(where + " incorrect number fields.");
        auto time = parseWriteTime(fields[2]);
        if (!time) return log.write(where + " incorrect write date.");
        // An empty name is kept as it is; it never matches a record.
        if (!fields[0].empty() && !isSafeGameName(fields[0]))
            return log.write(where + " refused name '" + fields[0] + "'.");
        list.push_back({fields[0], fields[1], *time});
    });
}

void readZipList(const std::string& path, LauncherLog& log, std::vector<std::string>& list) {
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        if (!isSafeGameName(line))
            return log.write("Error loading zip list: line " + std::to_string(number) + " refused name '" + line +
                             "'.");
        list.push_back(line);
    });
}

void readDownloadedParts(const std::string& path, LauncherLog& log, std::vector<DownloadedPartEntry>& list) {
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        auto fields = splitFields(line);
        const std::string where = "Error loading downloaded parts list: line " + std::to_string(number);
        if (fields.size() != 3) return log.write(where + " incorrect number fields.");
        auto time = parseWriteTime(fields[2]);
        if (!time) return log.write(where + " incorrect write date.");
        // Records without a name or a range are dropped without a log line. The range text is kept
        // as it stands, not parsed.
        if (fields[0].empty() || fields[1].empty()) return;
        if (!isSafeGameName(fields[0])) return log.write(where + " refused name '" + fields[0] + "'.");
        list.push_back({fields[0], fields[1], *time});
    });
}

}  // namespace

LocalLists readLocalLists(const std::string& folder, LauncherLog& log) {
    LocalLists lists;
    readGameFileList(folder + kGameFileListName, log, lists.gameFiles);
    readZipList(folder + kZipListName, log, lists.zips);
    readDownloadedParts(folder + kDownloadedPartsName, log, lists.downloadedParts);
    return lists;
}

bool writeLocalLists(const std::string& folder, const LocalLists& lists) {
    bool written = true;
    std::string text;
    for (const auto& entry : lists.gameFiles)
        text += entry.name + "|" + entry.md5 + "|" + std::to_string(entry.writeTime) + "\r\n";
    written = writeFileAtomically(folder + kGameFileListName, text) && written;

    text.clear();
    for (const auto& name : lists.zips) text += name + "\r\n";
    // The call stands left of && so that it runs even when the write before it failed.
    written = writeFileAtomically(folder + kZipListName, text) && written;

    text.clear();
    for (const auto& entry : lists.downloadedParts)
        text += entry.archiveName + "|" + entry.range + "|" + std::to_string(entry.writeTime) + "\r\n";
    written = writeFileAtomically(folder + kDownloadedPartsName, text) && written;
    // The renames survive a power cut only with their folder.
    return written && syncFolderOf(folder + kDownloadedPartsName);
}

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // "a||b" gives "a", "" and "b". After a closing bar start equals the size and the loop ends,
    // so no empty field follows.
    while (start < line.size()) {
        std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            break;
        }
        fields.emplace_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}
