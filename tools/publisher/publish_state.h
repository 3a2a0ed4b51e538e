#pragma once

#include "tools/publisher/file_stamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace publisher {

// What halvory-publish remembers of a tree between runs, in a file of its
// own outside the tree (whoever may write the tree must not steer what is
// signed): per game file what it was when last read,
// so an unchanged file is neither read nor packed again; per file it put
// under "game1/", what that holds, the last release that listed it and when
// a live list last named it, so nothing a launcher may still fetch is
// overwritten or removed too early; likewise per large file version, its
// chunk files.
struct PublishState {
    struct Source {
        // A state from before change times were kept has them -1 and
        // inodes 0, which match no file: each is read again.
        FileStamp stamp;
        std::string md5;
        std::string target;  // below "game1/"; the name itself when served as it is
    };
    struct Held {
        bool archive = true;     // a single-file archive, or the game file itself
        std::string md5;         // of the game file it holds or is
        std::uint64_t size = 0;  // of the file in the tree
        std::uint64_t release = 0;
        std::int64_t named = 0;  // seconds since 1970 when a live list last named it
        // The SHA-256 of the file in the tree as this publisher wrote or last
        // read it, and its stamp then; empty when unknown (a state of an
        // earlier version, or one rebuilt from the live list), which is
        // never taken on trust.
        std::string treeSha256;
        FileStamp treeStamp;
    };
    // A large file version's chunk index and pack under "chunks/", named by
    // their SHA-256; each stamp is as this publisher wrote or last read the
    // file, inode 0 when unknown (never taken on trust).
    struct Chunked {
        std::string indexSha256;
        std::uint64_t indexSize = 0;
        FileStamp indexStamp;
        std::string packSha256;
        std::uint64_t packSize = 0;
        FileStamp packStamp;
        std::uint64_t release = 0;  // the last release whose list named the version
        std::int64_t named = 0;     // seconds since 1970 when a live list last named it
    };
    // A file version: its path in the game folder ("/" separators) and MD5.
    using Version = std::pair<std::string, std::string>;

    std::uint64_t release = 0;              // counts the lists written
    std::int64_t issued = 0;                // of the newest list statement
    std::map<std::string, Source> sources;  // by path in the game folder, "/" separators
    std::map<std::string, Held> held;       // by path below "game1/"
    std::int64_t chunksIssued = 0;          // of the newest chunk manifest statement
    std::map<Version, Chunked> chunked;     // what the chunk manifest lists
};

// Nothing when the file does not exist; throws PublishError when it cannot
// be read or is not a state file. A state written before the time of
// naming was kept has its held files named at `now`, so each is kept its
// full time from this run on.
std::optional<PublishState> loadPublishState(const std::string& path, std::int64_t now);
std::string publishStateText(const PublishState& state);

}  // namespace publisher
