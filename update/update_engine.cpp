#include "update/update_engine.h"

#include "platform/atomic_file.h"
#include "platform/file_operations.h"
#include "update/game_path.h"

#include <algorithm>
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
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lineFn(line, number);
    }
    return true;
}

}  // namespace

void UpdateEngine::loadGameFileList(const std::string& path) {
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        auto fields = splitFields(line);
        const std::string where = "Error loading game file list: line " + std::to_string(number);
        if (fields.size() != 3) return log_.write(where + " incorrect number fields.");
        auto time = parseWriteTime(fields[2]);
        if (!time) return log_.write(where + " incorrect write date.");
        // An empty name is kept as it is; it never matches a record.
        if (!fields[0].empty() && !isSafeGameName(fields[0]))
            return log_.write(where + " refused name '" + fields[0] + "'.");
        gameFileList.push_back({fields[0], fields[1], *time});
    });
}

void UpdateEngine::loadZipList(const std::string& path) {
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        if (!isSafeGameName(line))
            return log_.write("Error loading zip list: line " + std::to_string(number) + " refused name '" + line +
                              "'.");
        zipList.push_back(line);
    });
}

void UpdateEngine::loadDownloadedParts(const std::string& path) {
    forEachLine(path, [&](const std::string& line, int number) {
        if (line.empty()) return;
        auto fields = splitFields(line);
        const std::string where = "Error loading downloaded parts list: line " + std::to_string(number);
        if (fields.size() != 3) return log_.write(where + " incorrect number fields.");
        auto time = parseWriteTime(fields[2]);
        if (!time) return log_.write(where + " incorrect write date.");
        if (fields[0].empty() || fields[1].empty()) return;
        if (!isSafeGameName(fields[0])) return log_.write(where + " refused name '" + fields[0] + "'.");
        downloadedParts.push_back({fields[0], fields[1], *time});
    });
}

void UpdateEngine::loadLocalLists(const std::string& folder) {
    loadGameFileList(folder + kGameFileListName);
    loadZipList(folder + kZipListName);
    loadDownloadedParts(folder + kDownloadedPartsName);
}

void UpdateEngine::saveLocalLists(const std::string& folder) {
    std::string text;
    for (const auto& entry : gameFileList)
        text += entry.name + "|" + entry.md5 + "|" + std::to_string(entry.writeTime) + "\r\n";
    writeFileAtomically(folder + kGameFileListName, text);

    text.clear();
    for (const auto& name : zipList) text += name + "\r\n";
    writeFileAtomically(folder + kZipListName, text);

    // Closing the open downloads first makes their last-write times final.
    for (auto& record : files) record->handle.close();
    text.clear();
    {
        std::lock_guard lock(downloadedPartsLock);
        for (auto& entry : downloadedParts) {
            auto path = gamePath(folder, entry.archiveName);
            entry.writeTime = path ? lastWriteTime(*path) : 0;
            text += entry.archiveName + "|" + entry.range + "|" + std::to_string(entry.writeTime) + "\r\n";
        }
    }
    writeFileAtomically(folder + kDownloadedPartsName, text);
}

void UpdateEngine::rememberDigest(const std::string& name, const std::string& md5, std::uint64_t writeTime) {
    for (auto& entry : gameFileList) {
        if (entry.name == name) {
            entry.md5 = md5;
            entry.writeTime = writeTime;
            return;
        }
    }
    gameFileList.push_back({name, md5, writeTime});
}

bool UpdateEngine::inZipList(const std::string& archiveName) const {
    return std::find(zipList.begin(), zipList.end(), archiveName) != zipList.end();
}

bool UpdateEngine::removeOneFromZipList(const std::string& archiveName) {
    auto found = std::find(zipList.begin(), zipList.end(), archiveName);
    if (found == zipList.end()) return false;
    zipList.erase(found);
    return true;
}

UpdateEngine& updateEngine() {
    static UpdateEngine* engine = new UpdateEngine(launcherState(), launcherLog());
    return *engine;
}
