#pragma once

// The steps of one publish, shared by the files that make them: the game
// files and the list (tree_publisher.cpp), the chunk packs of large files
// and their manifest (tree_chunks.cpp), the chunk store (tree_store.cpp).

#include "published/chunk_index.h"
#include "published/chunk_manifest.h"
#include "published/statement_text.h"
#include "tools/publisher/chunk_spool.h"
#include "tools/publisher/file_packing.h"
#include "tools/publisher/game_folder.h"
#include "tools/publisher/pack_layout.h"
#include "tools/publisher/publish_state.h"
#include "tools/publisher/published_file.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/store_cutter.h"
#include "tools/publisher/tree_publisher.h"
#include "tools/publisher/tree_writer.h"

#include <cstdint>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace publisher {

// The file's contents, or nothing when it does not exist.
std::optional<std::string> readTreeFile(const std::string& path);

// When to issue a statement that replaces `was`: now, never before a
// statement a launcher may have taken already (`earlier`, was), unless that
// time lies beyond this computer's clock, and after was.
std::int64_t issueTimeAfter(std::int64_t clock, std::initializer_list<std::int64_t> earlier,
                            const std::optional<SignedStatement>& was);

// Threads for the packing passes: `jobs`, or one per core when 0.
unsigned threadCount(unsigned jobs);

// Only the files of one publish see these.
namespace steps {

// One game file on its way into the tree.
struct Item {
    const SourceFile* file = nullptr;
    const PublishState::Source* before = nullptr;  // as the last publish saw it
    enum class Need { Keep, Digest, Write } need = Need::Keep;
    ReadFile read;  // md5, size and time as last read
    StagedFile staged;
    std::string stagedSha256;  // of the staged bytes, read once while they are warm
    std::string target;
    bool fresh = false;  // new content under target

    // A large file: its version has chunk files in the tree.
    bool chunked = false;
    bool makeChunks = false;  // they are made in the packing pass
    ChunkIndex chunkIndex;
    std::string chunkedMd5;  // of the bytes the pack was made from
    StagedFile stagedPack;
    std::string stagedPackSha256;

    // The chunk store: its content is cut in this run's first read of it.
    bool storeWork = false;
    std::optional<CutFile> cut;
    std::string cutMd5;                      // of the bytes that read cut
    PublishState::Stored* stored = nullptr;  // its content in the store, once known
};

class TreePublish {
public:
    TreePublish(const TreeOptions& options, PublishProgress* progress) : options_(options), progress_(progress) {}

    PublishReport run();

private:
    void load();
    // Takes the lines of the live chunk manifest this publisher signed that
    // its state does not know (a run stopped before it saved its state).
    void readLiveChunkManifest();
    void plan();
    void digestChanged();
    void planChunks();
    void packChanged();
    void makeChunkPack(Item& item, StagedFile& staged);
    void name();
    void checkWays() const;
    void commitGameFiles();
    void commitChunks();
    void publishLauncher();
    void planList();
    void retainChunks();
    void publishChunkManifest();
    void publishList();
    void publishVersions();
    void removeOld();
    void removeOldChunks();
    void saveState();

    // The chunk store (tree_store.cpp).
    // Takes what the live manifest's release index names that the state
    // does not know (a state lost, or a run stopped before it saved it),
    // once every pack it names is found as named.
    void readLiveStore();
    // Leaves out of the store every pack changed or gone from the tree,
    // and the contents with chunks in one; what is left is known to the cut.
    void checkStore();
    // The chunks the store holds, for the passes that cut.
    void knowStoredChunks();
    // Unchanged files whose content the store lacks are read for it.
    void planStore();
    // A read of item that also cuts its content for the store, when it is to.
    ReadTap storeTap(Item& item, std::optional<StoreCutter>& cutter);
    void storeRead(Item& item);
    // The new chunks into packs, in list order, each chunk once.
    void assembleStore();
    void commitStore();
    // The release index of what the new list names: its text decided and,
    // when new, compressed beside the commits that follow.
    void planReleaseIndex();
    void publishReleaseIndex();
    void removeOldStore();
    // The live chunk manifest, when its statement is this publisher's for it.
    std::optional<std::string> signedLiveManifest();

    void change(std::string line) { report_.changes.push_back(std::move(line)); }
    // A signed file, then its statement, each when it changed; what the
    // file names reaches the disk before it does.
    void putSigned(const std::string& name, const std::string& text, bool changed, const std::string& described,
                   const SignedStatement& statement, bool resign);
    std::string treePath(std::string_view name) const { return options_.tree + "/" + std::string(name); }
    // The tree's file at target is the one this publisher wrote for md5 (or,
    // without a digest of its own, has the digest of the bytes just packed).
    bool heldIntact(const std::string& target, const std::string& md5, bool archive,
                    const std::string& packedSha256 = {});
    // The chunk file at path (of the tree) has the digest it is named by and
    // the size given; stamp is as last written or read (inode 0: unknown)
    // and takes the file's stamp when intact.
    enum class Found { Intact, Missing, Changed };
    Found chunkFile(const std::string& path, const std::string& sha256, std::uint64_t size, FileStamp& stamp);
    // Both chunk files of a version as chunkFile finds them; a changed one is reported.
    Found chunkFiles(PublishState::Chunked& version, bool rewritten);
    void reportRewrite(const std::string& path);
    void countWork(std::uint64_t files, std::uint64_t bytes);
    ReadProgress bytesRead();
    void fileDone();
    // Writes a version file when its text changes.
    void putText(std::string_view path, const std::string& text);
    std::int64_t now() const;

    const TreeOptions& options_;
    PublishProgress* progress_;
    PublishReport report_;
    std::optional<SigningKey> listKey_;
    std::optional<SigningKey> launcherKey_;
    std::optional<TreeWriter> writer_;
    std::string statePath_;
    std::set<std::string> changedInTree_;  // targets found changed behind the publisher: read and reported once
    FolderScan scan_;
    PublishState state_;
    std::vector<Item> items_;
    std::vector<PublishedFile> listed_;
    std::uint64_t release_ = 0;

    // The list as this run writes it, decided before the chunk manifest,
    // whose statement follows the list's.
    std::string listText_;
    bool listChanged_ = false;
    bool listResigned_ = false;
    SignedStatement listStatement_;

    // Chunk files read this run: their stamp once intact, or found changed.
    std::map<std::string, FileStamp> chunkFilesIntact_;
    std::set<std::string> chunkFilesChanged_;
    std::set<std::string> chunkRewritesReported_;
    // Versions whose lines leave the manifest, and why: their files go once
    // the manifest without them is in place.
    std::vector<std::pair<PublishState::Chunked, std::string>> chunksLeaving_;

    // The chunk store's work this run.
    std::vector<Item*> storeOrder_;                                           // by folder, then in list order
    std::unordered_map<std::string, PublishState::StoredChunk> knownChunks_;  // by SHA-256
    bool knownChunksReady_ = false;
    bool storedChanged_ = false;      // contents entered or left out this run
    std::set<std::string> badPacks_;  // changed or gone from the tree
    std::unique_ptr<ChunkSpool> spool_;
    std::vector<PackLayout::Pack> newPacks_;
    struct NewIndex {
        std::string sha256;  // known once made, or at once when the tree holds it
        std::string inputSha256;
        std::size_t files = 0;
        std::vector<std::string> packs;
        struct Made {
            std::string textSha256;
            std::uint64_t textSize = 0;
            std::string compressed;
        };
        std::future<Made> made;
    };
    std::optional<NewIndex> newIndex_;
    std::optional<ReleaseIndexFile> releaseIndex_;  // the one this run's manifest names
    bool releaseIndexPending_ = false;              // a dry run: one would be written
    std::size_t pendingIndexFiles_ = 0;
    // The spool's files removed while the run goes on: removing a file of
    // some hundred MiB takes a while. Last, so that it is waited for first.
    std::future<void> spoolRemoved_;
};

}  // namespace steps

}  // namespace publisher
