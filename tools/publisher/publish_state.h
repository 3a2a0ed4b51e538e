#pragma once

#include "published/content_chunks.h"
#include "tools/publisher/file_stamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace publisher {

// What halvory-publish remembers of a tree between runs, in a file of its
// own outside the tree (whoever may write the tree must not steer what is
// signed): per game file what it was when last read,
// so an unchanged file is neither read nor packed again; per file it put
// under "game1/", what that holds, the last release that listed it and when
// a live list last named it, so nothing a launcher may still fetch is
// overwritten or removed too early; likewise per large file version, its
// chunk files, and for the chunk store every file content it holds, its
// packs and its release indexes.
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

    // The chunk store. A file content's chunks, each known by its SHA-256
    // (a file of one chunk too, so that its bytes are never stored twice),
    // where each lies, and when a list last named the content.
    struct StoredChunk {
        std::string sha256;
        std::uint64_t length = 0;
        std::string pack;  // the SHA-256 the pack is named by
        std::uint64_t offset = 0;
        std::uint64_t packed = 0;
        bool operator==(const StoredChunk&) const = default;
    };
    struct Stored {
        std::uint64_t size = 0;
        bool oneChunk = false;
        std::vector<StoredChunk> chunks;
        std::uint64_t release = 0;  // the last release whose list named the content
        std::int64_t named = 0;
    };
    // A pack as this publisher wrote or last read it.
    struct StorePack {
        std::uint64_t size = 0;
        FileStamp stamp;
    };
    // A release index file, and the packs it names: they stay while it does.
    struct StoreIndex {
        std::uint64_t size = 0;
        std::uint64_t textSize = 0;
        std::string textSha256;  // of its text, to know an unchanged one without compressing it
        // Of what the text was made from (the contents it names, in order),
        // to know an unchanged one without writing it; empty when unknown.
        std::string inputSha256;
        FileStamp stamp;
        std::uint64_t release = 0;  // the last release whose chunk manifest named it
        std::int64_t named = 0;
        std::vector<std::string> packs;
    };
    ChunkSizes storeSizes;                           // the cut of every stored content
    std::map<std::string, Stored> stored;            // by MD5
    std::map<std::string, StorePack> storePacks;     // by SHA-256
    std::map<std::string, StoreIndex> storeIndexes;  // by SHA-256 of the file
    std::string liveIndex;                           // the one the live chunk manifest names
};

// Nothing when the file does not exist; throws PublishError when it cannot
// be read or is not a state file. A state written before the time of
// naming was kept has its held files named at `now`, so each is kept its
// full time from this run on.
std::optional<PublishState> loadPublishState(const std::string& path, std::int64_t now);
std::string publishStateText(const PublishState& state);

}  // namespace publisher
