#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// fileExists answered from one reading of each folder instead of one stat
// per file: checking a game of a hundred thousand files reads a few
// thousand folders. A snapshot: what changes in a folder after its first
// question is not seen, so it is for walks that write nothing themselves.
class ListedFiles {
public:
    // True when path names something other than a folder, links followed,
    // as fileExists says.
    bool fileExists(const std::string& path);

private:
    enum class Kind : std::uint8_t { File, Folder, AskTheFileSystem };
    struct Listing {
        bool read = false;  // false: it could not be read, stat judges each name
        std::unordered_map<std::string, Kind> names;
    };
    const Listing& listingOf(const std::string& folder);

    std::unordered_map<std::string, Listing> folders_;
};
