#pragma once

#include "published/content_chunks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The index of a release in the chunk store: for every listed file content
// (by its MD5) the chunks it is made of and where each lies in the packs
// ("chunks/<sha256>.pack", named by their bytes). A chunk is compressed on
// its own with zstd, so any run of neighbouring chunks is one byte range of
// its pack. The index also names older versions of large files that the
// tree still holds, so that a launcher knows the chunks of the version it
// has installed without reading it.
//
// Its text, compressed whole with zstd, is "chunks/<sha256>.files":
//
//   halvory release index 1
//   sizes <smallest> <usual> <largest> <normalisation>   the publisher's cut (content_chunks.h)
//   archives yes|no                           whether game1/ holds the files as well
//   pack <sha256> <size>                      one per pack, numbered from 0 in order
//   one <md5> <size> <pack> <offset> <packed>  a file that is one chunk: its MD5 checks it
//   file <md5> <size> <count>                 a file of count chunks, on the next lines:
//   <sha256> <length> <pack> <offset> <packed>
//
// Lines end in LF. An offset written "-" continues the pack where the
// index's previous range in that pack ended, which keeps the index small.
struct StoreChunk {
    std::string sha256;  // of the chunk's bytes; empty for a file of one chunk
    std::uint64_t length = 0;
    std::uint32_t pack = 0;
    std::uint64_t packOffset = 0;
    std::uint64_t packLength = 0;
    bool operator==(const StoreChunk&) const = default;
};

struct StoredFile {
    std::string md5;  // 32 lower-case hex digits
    std::uint64_t size = 0;
    bool oneChunk = false;  // a single chunk checked by the file's MD5
    std::vector<StoreChunk> chunks;
    bool operator==(const StoredFile&) const = default;
};

struct StorePack {
    std::string sha256;
    std::uint64_t size = 0;
    std::string path() const { return "chunks/" + sha256 + ".pack"; }
    bool operator==(const StorePack&) const = default;
};

struct ReleaseIndex {
    ChunkSizes sizes;
    bool archives = true;
    std::vector<StorePack> packs;
    std::vector<StoredFile> files;
    bool operator==(const ReleaseIndex&) const = default;
};

// The publisher's cut for the store: chunks of about 64 KiB keep a
// scattered edit close to its own size, and a file of up to 256 KiB is one
// chunk. One mask, without normalisation: after an edit the new cuts meet
// the old ones again sooner, which fetches a fifth less of a scattered edit.
inline constexpr ChunkSizes kStoreChunkSizes{16 * 1024, 64 * 1024, 256 * 1024, 0};

// The most bytes an index's text may have: a launcher decompresses no more.
inline constexpr std::uint64_t kLargestReleaseIndexText = 512ULL * 1024 * 1024;

std::string releaseIndexText(const ReleaseIndex& index);

// The index the text states, or nothing with the reason in problem. Only an
// index a publisher could have written is taken: sane sizes, files covered
// exactly by their chunks, chunks inside their packs and within their
// bounds, ranges of a pack that are the same chunk or apart (a range never
// splits another), the same range never two different digests, and one
// entry per MD5.
std::optional<ReleaseIndex> parseReleaseIndex(std::string_view text, std::string& problem);

// zstd, whole (empty when it cannot be compressed); decompressing stops
// past `largest` bytes (nothing returned).
std::string compressReleaseIndex(std::string_view text);
std::optional<std::string> decompressReleaseIndex(std::string_view compressed, std::uint64_t largest);

// The files of an index by their MD5.
class ReleaseFiles {
public:
    explicit ReleaseFiles(ReleaseIndex index);
    const StoredFile* find(std::string_view md5) const;
    const ReleaseIndex& index() const { return index_; }

private:
    ReleaseIndex index_;
    std::unordered_map<std::string, std::size_t> byMd5_;
};
