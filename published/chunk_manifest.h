#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The chunk manifest beside the file list ("chunks.dat", signed by
// "chunks.dat.sig" in the role chunks with the list key): for each large
// file version, the chunk index and pack a launcher may assemble it from.
// Both are named by the SHA-256 of their content, in "chunks/", and never
// rewritten in place. One line per file version, ending in CR LF:
//
//   <listed name>|<md5>|chunks/<sha256>.idx|<index size>|chunks/<sha256>.pack|<pack size>
struct ChunkedFile {
    std::string name;  // as the list names the file, "\" between folders
    std::string md5;   // of the file version the chunks make up, lower-case hex
    std::string indexSha256;
    std::uint64_t indexSize = 0;
    std::string packSha256;
    std::uint64_t packSize = 0;

    std::string indexPath() const { return "chunks/" + indexSha256 + ".idx"; }
    std::string packPath() const { return "chunks/" + packSha256 + ".pack"; }
    bool operator==(const ChunkedFile&) const = default;
};

// The release's index in the chunk store (release_index.h), on a line of
// its own before the others, which launchers that know nothing of it pass over:
//
//   release|chunks/<sha256>.files|<size>|<size of its text>
struct ReleaseIndexFile {
    std::string sha256;  // of the file as stored, compressed
    std::uint64_t size = 0;
    std::uint64_t textSize = 0;

    std::string path() const { return "chunks/" + sha256 + ".files"; }
    bool operator==(const ReleaseIndexFile&) const = default;
};

std::string chunkManifestText(const std::vector<ChunkedFile>& files,
                              const std::optional<ReleaseIndexFile>& release = std::nullopt);

// The manifest's lines; a line of any other shape (a path outside "chunks/",
// a digest or size that is none) is left out, its reason added to problems.
std::vector<ChunkedFile> parseChunkManifest(std::string_view text, std::vector<std::string>& problems);

// The release line of the manifest, when it has one of the right shape.
std::optional<ReleaseIndexFile> releaseIndexOf(std::string_view text);
