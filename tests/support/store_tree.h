#pragma once

#include "published/chunk_manifest.h"
#include "published/release_index.h"

#include <optional>
#include <string>

// A published tree's chunk store read as a launcher reads it, from the
// files on disk alone: chunks.dat's release line, the release index it
// names, and a listed file's bytes assembled from the packs. Nothing is
// taken on trust; each function says what it found wrong in problem.

// The release index chunks.dat names, once the file has the size and
// SHA-256 it is named by and its text the size stated. named, when given,
// takes the release line.
std::optional<ReleaseIndex> readStoreIndex(const std::string& treeDir, std::string& problem,
                                           ReleaseIndexFile* named = nullptr);

// A release index file of the tree ("chunks/<sha256>.files"), whichever
// manifest names it: its text as the publisher wrote it, parsed.
std::optional<ReleaseIndex> readIndexFile(const std::string& path, std::string& problem);

// The bytes of the file content md5 from the packs the index names: each
// chunk read as its byte range, decompressed on its own and checked for its
// length and SHA-256, the whole for its MD5.
std::optional<std::string> assembleFromStore(const std::string& treeDir, const ReleaseIndex& index,
                                             const std::string& md5, std::string& problem);
// The same with the index chunks.dat names.
std::optional<std::string> assembleFromStore(const std::string& treeDir, const std::string& md5, std::string& problem);

// Every pack the index names has the size and SHA-256 it is named by;
// empty when so, else what is not.
std::string storePackProblem(const std::string& treeDir, const ReleaseIndex& index);
