#pragma once

#include "published/chunk_index.h"
#include "published/content_chunks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The chunks this computer already holds of the file versions being
// fetched: files on disk are cut as the publisher cuts, and a chunk whose
// SHA-256 one of the new versions names is remembered where it lies.
class HeldChunks {
public:
    struct Place {
        std::size_t source = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // sizes: the cut of the publisher whose chunks are wanted.
    explicit HeldChunks(ChunkSizes sizes = {}) : sizes_(sizes) {}

    // A digest (64 lower-case hex digits) worth finding.
    void want(const std::string& sha256) { wanted_.insert(sha256); }
    bool wantsAny() const { return wanted_.size() > found_.size(); }

    // Reads the file at path whole and notes the wanted chunks in it. read
    // is told of every block read; the scan ends early, noting what it
    // found, when stop is raised. The source's number; SIZE_MAX when the
    // file cannot be read.
    std::size_t scan(const std::string& path, const std::function<void(std::uint64_t)>& read,
                     const std::atomic<bool>& stop);

    // The wanted chunks of the file at path as its version's index names
    // them, taken on the index's word: the file is not read.
    void take(const std::string& path, const std::vector<ChunkEntry>& chunks);

    const Place* find(const std::string& sha256) const;
    const std::string& sourcePath(std::size_t source) const { return sources_[source]; }

private:
    ChunkSizes sizes_;
    std::unordered_set<std::string> wanted_;
    std::unordered_map<std::string, Place> found_;
    std::vector<std::string> sources_;
};
