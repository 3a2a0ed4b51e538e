#pragma once

#include "core/clock.h"
#include "core/launcher_log.h"
#include "published/chunk_index.h"
#include "published/chunk_manifest.h"
#include "published/release_index.h"
#include "published/tree_layout.h"
#include "update/server_file_list.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// This computer's clock and the newest manifest statements taken before.
struct ManifestTimes {
    SecondsClock now = &systemSeconds;
    AcceptedLists accepted;  // of manifests, kept apart from the lists'
};

// The chunk files a server offers for large file versions, as its signed
// manifest names them.
class ChunkCatalog {
public:
    explicit ChunkCatalog(std::vector<ChunkedFile> files, std::optional<ReleaseIndexFile> release = std::nullopt);

    // The chunk files of the version of name whose MD5 is md5; nothing when
    // the manifest has none.
    const ChunkedFile* find(std::string_view name, std::string_view md5) const;
    bool empty() const { return byName_.empty(); }
    const std::vector<ChunkedFile>& files() const { return files_; }
    // The release's index in the chunk store, when the manifest names one.
    const std::optional<ReleaseIndexFile>& release() const { return release_; }

private:
    std::vector<ChunkedFile> files_;
    std::optional<ReleaseIndexFile> release_;
    std::multimap<std::string, std::size_t, std::less<>> byName_;
};

// The manifest of server, verified against its statement signed with the
// list key; nothing when the server offers none or it does not verify (the
// reason logged). A transfer that moves under 1 KiB/s for stall is ended.
// Its statement is held to the list's time rules (statement_times.h)
// against the newest manifest taken before from this server and key, which
// accepted keeps.
std::optional<ChunkCatalog> fetchChunkCatalog(const TreeLayout& server, std::string_view listPublicKey,
                                              std::chrono::seconds stall, const ManifestTimes& times, LauncherLog& log);

// The index the manifest names for file, checked against the size and
// digest it has there and against the file it is for; nothing with the
// reason in problem.
std::optional<ChunkIndex> fetchChunkIndex(const TreeLayout& server, const ChunkedFile& file, std::uint64_t fileSize,
                                          std::chrono::seconds stall, std::string& problem);

// The release index the manifest names, checked against its size and
// digest there, decompressed within the size named and read whole; nothing
// with the reason in problem.
std::optional<ReleaseFiles> fetchReleaseIndex(const TreeLayout& server, const ReleaseIndexFile& file,
                                              std::chrono::seconds stall, std::string& problem);
