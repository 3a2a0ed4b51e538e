/*
 * Follows a tree's chain of names from chunks.dat to a release index, then to packs and the chunks
 * in them. The files are read afresh on each call, and no state is kept between calls. A caller
 * that holds an index can go straight to assembly or to the pack check; the overload without one
 * reads the index first. A failure comes back as an empty optional with a sentence in problem,
 * which is not cleared on success, while storePackProblem returns its sentence.
 */
#include "tests/support/store_tree.h"

#include <openssl/evp.h>
#include <zstd.h>

#include <fstream>
#include <iterator>

namespace {

// EVP_Digest sets size to the digest's length, so one loop serves both kinds: SHA-256 gives 64
// characters, MD5 32. A byte 0xa7 becomes 'a' from its high four bits, then '7'. Callers compare
// the result as text, so the case of the digits matters.
std::string hexDigest(const EVP_MD* kind, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, kind, nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// "tree" and "tree/" both give "tree/chunks.dat"; an empty treeDir leaves the name relative to the
// working directory.
std::string pathIn(const std::string& treeDir, const std::string& name) {
    return treeDir.empty() || treeDir.back() == '/' ? treeDir + name : treeDir + "/" + name;
}

// An empty file gives an empty string; nothing is returned only when the file cannot be opened.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// length bytes at offset of the file, or nothing when it holds fewer.
std::optional<std::string> readRange(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(length, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    // A short read sets the stream's fail bit, so a range past the end gives nothing instead of a
    // tail of the zeros filled in above.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<ReleaseIndex> readStoreIndex(const std::string& treeDir, std::string& problem, ReleaseIndexFile* named) {
    const auto manifest = readWhole(pathIn(treeDir, "chunks.dat"));
    if (!manifest) {
        problem = "the tree has no chunks.dat";
        return std::nullopt;
    }
    const auto release = releaseIndexOf(*manifest);
    if (!release) {
        problem = "chunks.dat has no release line";
        return std::nullopt;
    }
    // Filled before the index itself is checked, so a caller may get the release line even when
    // the result is empty.
    if (named) *named = *release;
    const auto compressed = readWhole(pathIn(treeDir, release->path()));
    // The digest is of the compressed bytes, so they are compared before anything is decompressed.
    if (!compressed || compressed->size() != release->size || hexDigest(EVP_sha256(), *compressed) != release->sha256) {
        problem = release->path() + " is missing or not the file it is named by";
        return std::nullopt;
    }
    const auto text = decompressReleaseIndex(*compressed, kLargestReleaseIndexText);
    if (!text || text->size() != release->textSize) {
        problem = release->path() + " does not decompress to the " + std::to_string(release->textSize) +
                  " bytes chunks.dat states";
        return std::nullopt;
    }
    auto index = parseReleaseIndex(*text, problem);
    if (!index) problem = release->path() + ": " + problem;
    return index;
}

// Opens path as given, without a tree folder, and does not compare the contents with the digest in
// the file's name.
std::optional<ReleaseIndex> readIndexFile(const std::string& path, std::string& problem) {
    const auto compressed = readWhole(path);
    const auto text = compressed ? decompressReleaseIndex(*compressed, kLargestReleaseIndexText) : std::nullopt;
    if (!text) {
        problem = path + " is missing or does not decompress";
        return std::nullopt;
    }
    return parseReleaseIndex(*text, problem);
}

std::optional<std::string> assembleFromStore(const std::string& treeDir, const ReleaseIndex& index,
                                             const std::string& md5, std::string& problem) {
    const StoredFile* file = nullptr;
    for (const auto& entry : index.files)
        if (entry.md5 == md5) file = &entry;
    if (!file) {
        problem = "the index names no file " + md5;
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t c = 0; c < file->chunks.size(); ++c) {
        const StoreChunk& chunk = file->chunks[c];
        const std::string where = "chunk " + std::to_string(c) + " of " + md5;
        const StorePack& pack = index.packs.at(chunk.pack);
        const auto packed = readRange(pathIn(treeDir, pack.path()), chunk.packOffset, chunk.packLength);
        if (!packed) {
            // The end is exclusive: offset 100 and length 50 read "100 to 150", the last byte
            // being 149.
            problem = where + ": " + pack.path() + " holds no bytes " + std::to_string(chunk.packOffset) + " to " +
                      std::to_string(chunk.packOffset + chunk.packLength);
            return std::nullopt;
        }
        // One frame for the chunk alone: it states its length.
        const unsigned long long stated = ZSTD_getFrameContentSize(packed->data(), packed->size());
        // zstd reports an unknown size or an error as values near the top of the range, which fail
        // these comparisons too. The second one refuses trailing bytes: two frames of 40 bytes in
        // a range of 80 give 40, not 80.
        if (stated != chunk.length || ZSTD_findFrameCompressedSize(packed->data(), packed->size()) != packed->size()) {
            problem = where + " is not one zstd frame of its length";
            return std::nullopt;
        }
        std::string plain(chunk.length, '\0');
        const std::size_t got = ZSTD_decompress(plain.data(), plain.size(), packed->data(), packed->size());
        if (ZSTD_isError(got) || got != chunk.length) {
            problem = where + " does not decompress to its length";
            return std::nullopt;
        }
        // With oneChunk set, the bytes are held to the file's size and MD5 below instead.
        if (!file->oneChunk && hexDigest(EVP_sha256(), plain) != chunk.sha256) {
            problem = where + " does not have its SHA-256";
            return std::nullopt;
        }
        bytes += plain;
    }
    // Chunks that are each right can still be out of order or too few; only this check of the
    // whole shows it.
    if (bytes.size() != file->size || hexDigest(EVP_md5(), bytes) != md5) {
        problem = "the chunks of " + md5 + " do not make the file";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> assembleFromStore(const std::string& treeDir, const std::string& md5, std::string& problem) {
    const auto index = readStoreIndex(treeDir, problem);
    if (!index) return std::nullopt;
    return assembleFromStore(treeDir, *index, md5, problem);
}

// Stops at the first pack that differs. It hashes whole packs, so it also covers bytes that no
// chunk refers to.
std::string storePackProblem(const std::string& treeDir, const ReleaseIndex& index) {
    for (const auto& pack : index.packs) {
        const auto bytes = readWhole(pathIn(treeDir, pack.path()));
        if (!bytes) return pack.path() + " is missing";
        if (bytes->size() != pack.size || hexDigest(EVP_sha256(), *bytes) != pack.sha256)
            return pack.path() + " is not the pack it is named by";
    }
    return {};
}
