/*
 * Turns listed names into paths in the game folder. gamePath and listedPath share one test,
 * isSafeGameName, but a refused name is an ordinary empty result from the first and a broken
 * invariant in the second.
 */
#include "update/game_path.h"

#include "core/invariant.h"
#include "core/launcher_files.h"

bool staysInGameFolder(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    std::size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view segment = name.substr(start, end - start);
        // Whole segments are compared: "data\..\x" is refused at its second segment, while "a..b"
        // passes.
        if (segment == "..") return false;
        // "C:" and the like mean another drive, and a stream name elsewhere.
        if (first && segment.find(':') != std::string_view::npos) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

bool isSafeGameName(std::string_view name) { return staysInGameFolder(name) && !isLauncherFileName(name); }

std::optional<std::string> gamePath(const std::string& gameFolder, std::string_view name) {
    if (!isSafeGameName(name)) return std::nullopt;
    // No separator is added, so gameFolder must end in one: "game/" and "data\map.bin" give
    // "game/data/map.bin".
    std::string path = gameFolder;
    for (char c : name) path += c == '\\' ? '/' : c;
    return path;
}

std::string listedPath(const std::string& gameFolder, std::string_view name) {
    LAUNCHER_INVARIANT(!gameFolder.empty() && gameFolder.back() == '/', "the game folder is set before a path is made");
    auto path = gamePath(gameFolder, name);
    LAUNCHER_INVARIANT(path.has_value(), "a listed name was checked when its list was read");
    return *path;
}
