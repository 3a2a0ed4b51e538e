#pragma once

#include "published/content_chunks.h"
#include "published/release_index.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace publisher {

struct TreeOptions {
    std::string gameFolder;
    std::string tree;                        // the static tree to upload or serve
    std::vector<std::string> unpacked;       // files fetched as they are, relative to the game folder
    std::optional<std::string> gameVersion;  // unset: the tree's stays (a first publish needs one)
    std::optional<bool> maintenance;         // unset: the tree's stays ("false" on a first publish)
    std::string launcherFile;                // empty: the tree's launcher stays
    std::string launcherVersion;
    std::string listKeyFile;      // Ed25519 private key (PEM) of the list role
    std::string launcherKeyFile;  // of the launcher role; needed with launcherFile
    unsigned jobs = 0;            // packing threads; 0: one per core
    bool dryRun = false;          // read and plan, write nothing
    bool rehash = false;          // read every file, even one whose stamp is unchanged
    // How long a file that a list named stays in the tree once no live list
    // names it, for launchers still downloading from an older list. What the
    // live list and the two before it name stays whatever its age.
    std::int64_t keepForSeconds = 7 * 24 * 3600;
    // How long a signed list stays valid: a launcher refuses it once it has
    // expired, so a server that keeps serving an old list is noticed. 0: never.
    std::int64_t expiresAfterSeconds = 30 * 24 * 3600;
    // A game file of this many bytes or more gets a chunk pack and index in
    // "chunks/", listed in the signed chunk manifest, so that launchers fetch
    // only the chunks they miss. 0: none.
    std::uint64_t chunkAbove = 16 * 1024 * 1024;
    ChunkSizes chunkSizes{};  // smaller only in tests
    // Whether game1/ holds the files as well (a zip each, or as they are)
    // and large files get packs of their own, for launchers that know
    // nothing of the chunk store. Every listed file goes into the store
    // either way.
    bool archives = true;
    ChunkSizes storeSizes = kStoreChunkSizes;        // smaller only in tests
    std::uint64_t storePackSize = 64 * 1024 * 1024;  // a pack is closed once it holds this much
    std::function<std::int64_t()> now;               // seconds since 1970; the system clock when unset
    // Where the publisher keeps what it read and wrote, never inside the
    // tree; empty: defaultStateFile(tree).
    std::string stateFile;
    // Called with each name in the tree (relative, "/" separators) as it
    // takes new contents, in order.
    std::function<void(const std::string&)> onCommit;
};

// Read by a progress display while the publish runs; totals may grow as
// the run learns which files changed.
struct PublishProgress {
    std::atomic<std::uint64_t> filesDone{0};
    std::atomic<std::uint64_t> filesTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};
};

struct PublishReport {
    std::vector<std::string> changes;  // one line per change, in the order made
    std::size_t files = 0;             // listed
    std::uint64_t bytes = 0;           // listed
    std::size_t written = 0;           // game files packed or copied into the tree
    std::size_t unchanged = 0;
    std::size_t removed = 0;     // tree files no list needs any more
    std::size_t kept = 0;        // tree files only older lists name, kept for launchers using them
    std::int64_t keptUntil = 0;  // when the last of those may go, seconds since 1970
    bool listWritten = false;
    std::size_t filesChanged = 0;  // list lines new or changed: what launchers fetch
    bool newGameVersion = false;   // the signed game version changed: launchers check every file
    std::string gameVersion;
    std::string listPublicKey;      // Base64, as the launcher's list-public-key takes it
    std::string launcherPublicKey;  // when a launcher key was given
    std::string launcherVersion;    // the launcher release the tree offers; empty when none
    std::size_t storedFiles = 0;    // file contents new to the chunk store
    std::size_t storedPacks = 0;    // packs written
    std::uint64_t storedBytes = 0;  // their bytes
    std::string releaseIndex;       // "chunks/<sha256>.files", the release index the chunk manifest names
};

// Turns the game folder into the tree the launcher reads: "filelist.dat"
// and its signed statement, "game1/" with one zip per file (files named
// unpacked and resource archives as they are), the chunk packs of large
// files in "chunks/", the chunk store (every listed file, chunked and
// compressed into packs in "chunks/", and the release index that names
// where each lies) with their signed manifest "chunks.dat", the version
// files in "update/", and a new launcher with its statement when given. Only
// what changed is read and written, and in an order safe for a tree being
// served: game files and chunk files first, then the launcher, the release
// index, the chunk manifest, the list and their statements, the version
// files last, each
// under a temporary name renamed into place; what an older list names stays
// as long as TreeOptions::keepForSeconds says. Throws
// PublishError; a failure while files are read or packed leaves the tree
// untouched.
PublishReport publishTree(const TreeOptions& options, PublishProgress* progress = nullptr);

// "$XDG_DATA_HOME/halvory-publish/<tree>/state" (~/.local/share when unset),
// <tree> standing for the tree's absolute path.
std::string defaultStateFile(const std::string& tree);

}  // namespace publisher
