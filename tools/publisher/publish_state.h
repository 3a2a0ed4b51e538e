#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace publisher {

// What halvory-publish remembers of a tree between runs, in
// "<tree>/.halvory-publish/state": per game file what it was when last read,
// so an unchanged file is neither read nor packed again; per file it put
// under "game1/", what that holds and the last release that listed it, so
// nothing a launcher may still fetch is overwritten or removed too early.
struct PublishState {
    struct Source {
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::string md5;
        std::string target;  // below "game1/"; the name itself when served as it is
    };
    struct Held {
        bool archive = true;      // a single-file archive, or the game file itself
        std::string md5;          // of the game file it holds or is
        std::uint64_t size = 0;   // of the file in the tree
        std::uint64_t release = 0;
    };

    std::uint64_t release = 0;  // counts the lists written
    std::int64_t issued = 0;    // of the newest list statement
    std::map<std::string, Source> sources;  // by path in the game folder, "/" separators
    std::map<std::string, Held> held;       // by path below "game1/"
};

// Nothing when the file does not exist; throws PublishError when it cannot
// be read or is not a state file.
std::optional<PublishState> loadPublishState(const std::string& path);
std::string publishStateText(const PublishState& state);

}  // namespace publisher
