/*
 * Fetches what a server publishes for large files and takes each piece only if it matches what was
 * verified before it: the signed statement vouches for the manifest's size and SHA-256, and the
 * manifest for those of the chunk indexes and the release index. fetchChunkCatalog comes first;
 * the entries its catalog hands out are the arguments of the two later fetches. The manifest and
 * both kinds of index pass through fetchExactBody. A refusal yields nothing plus a reason, which
 * is logged for the manifest and left in problem for the indexes.
 */
#include "update/chunk_catalog.h"

#include "core/ascii_text.h"
#include "net/sha256_digest.h"
#include "net/signed_body.h"
#include "net/statement_fetch.h"
#include "net/transport.h"
#include "update/statement_times.h"

namespace {

// The largest manifest taken: a line per large file version is far below it.
constexpr std::uint64_t kLargestManifest = 16 * 1024 * 1024;
constexpr std::uint64_t kLargestStatement = 64 * 1024;

// The body at url when it has exactly size bytes and that SHA-256; an
// answer that passes the size is ended as it does.
std::optional<std::string> fetchExactBody(const std::string& url, std::uint64_t size, const std::string& sha256,
                                          std::chrono::seconds stall, std::string& problem) {
    // Only the size and digest are filled in: the statement serves here as the carrier the check
    // takes its expectations from, whether or not a signed statement named them.
    SignedStatement expected;
    expected.size = size;
    expected.sha256 = sha256;
    SignedBodyCheck check(expected);
    std::string body;
    FetchResult answer = transport().getBytes(
        {url},
        [&](const char* data, std::size_t n) {
            if (!check.take(std::string_view(data, n))) return std::size_t{0};
            body.append(data, n);
            return n;
        },
        GetLimits::whileMoving(stall, size + 1));
    // A body that grows too long makes the callback return 0, which ends the transfer as a
    // failure. That case is let through to mismatch(), so the reason names the wrong body and not
    // a broken transfer.
    if (!answer && !check.passedSize()) {
        problem = answer.reason();
        return std::nullopt;
    }
    if (answer && answer.status != 200) {
        problem = "HTTP " + std::to_string(answer.status);
        return std::nullopt;
    }
    problem = check.mismatch();
    if (!problem.empty()) return std::nullopt;
    return body;
}

}  // namespace

ChunkCatalog::ChunkCatalog(std::vector<ChunkedFile> files, std::optional<ReleaseIndexFile> release)
    : files_(std::move(files)), release_(std::move(release)) {
    // Positions, not pointers, so the map stays right when the catalog is copied or moved. files_
    // is not changed after this, and one name may stand here several times, once per version.
    for (std::size_t i = 0; i < files_.size(); ++i) byName_.emplace(files_[i].name, i);
}

// Only the md5 passed in is lowered; the entries are compared as they were parsed. The pointer
// returned leads into files_ and must not outlive the catalog.
const ChunkedFile* ChunkCatalog::find(std::string_view name, std::string_view md5) const {
    const std::string wanted = lowerAscii(std::string(md5));
    auto [first, last] = byName_.equal_range(name);
    for (auto it = first; it != last; ++it)
        if (files_[it->second].md5 == wanted) return &files_[it->second];
    return nullptr;
}

std::optional<ChunkCatalog> fetchChunkCatalog(const TreeLayout& server, std::string_view listPublicKey,
                                              std::chrono::seconds stall, const ManifestTimes& times,
                                              LauncherLog& log) {
    if (listPublicKey.empty()) {
        log.write("Chunk manifest: not used without a list key to verify it.");
        return std::nullopt;
    }
    FetchedStatement fetched =
        fetchSignedStatement({server.chunkManifestStatement()}, GetLimits::whileMoving(stall, kLargestStatement), {},
                             listPublicKey, StatementRole::Chunks);
    if (!fetched.reading.statement) {
        log.write("Chunk manifest: " + fetched.reading.problem + "; large files are fetched whole.");
        return std::nullopt;
    }
    const SignedStatement& statement = *fetched.reading.statement;
    const std::string key(listPublicKey);
    const std::string statementSha256 = sha256Hex(fetched.text);
    std::optional<TakenStatement> newest;
    // Looked up by server and key together, so a manifest taken from one server does not hold back
    // another's. Without the hook there is no earlier manifest to judge against.
    if (times.accepted.newest) newest = times.accepted.newest(server.baseUrl(), key);
    const std::int64_t now = times.now();
    // Judged before the manifest itself is asked for, so a statement refused for its times costs
    // no further download.
    if (const StatementTimes judged = judgeStatementTimes(statement, statementSha256, now, newest, "manifest");
        judged.problem != StatementTimes::Problem::None) {
        log.write("Chunk manifest: not used, " + judged.why + "; large files are fetched whole.");
        return std::nullopt;
    }
    // A record ahead of this computer's clock no longer counts from here on. With a record of
    // 2000, a clock of 1000 and a statement issued at 900, the test before remember would
    // otherwise find 900 older and keep the record of 2000.
    if (newestIsAhead(newest, now)) newest.reset();
    if (statement.size > kLargestManifest) {
        log.write("Chunk manifest: its statement names " + std::to_string(statement.size) +
                  " bytes, more than any manifest holds; large files are fetched whole.");
        return std::nullopt;
    }
    // fetchExactBody collects the body in memory, which is why the size was bounded first.
    std::string problem;
    auto text = fetchExactBody(server.chunkManifest(), statement.size, statement.sha256, stall, problem);
    if (!text) {
        log.write("Chunk manifest: " + problem + "; large files are fetched whole.");
        return std::nullopt;
    }
    // Remembered only once the body has matched, so a failed download leaves the earlier record
    // standing. A statement issued at the same second replaces the record only if that one holds
    // no digest.
    if (times.accepted.remember && (!newest || statement.issued > newest->issued || newest->sha256.empty()))
        times.accepted.remember(server.baseUrl(), key, {statement.issued, statementSha256});
    std::vector<std::string> problems;
    std::vector<ChunkedFile> files = parseChunkManifest(*text, problems);
    // Problems in the manifest's text are logged without refusing it: the entries that were parsed
    // are still offered.
    for (const auto& line : problems) log.write("Chunk manifest: " + line);
    return ChunkCatalog(std::move(files), releaseIndexOf(*text));
}

std::optional<ChunkIndex> fetchChunkIndex(const TreeLayout& server, const ChunkedFile& file, std::uint64_t fileSize,
                                          std::chrono::seconds stall, std::string& problem) {
    auto text = fetchExactBody(server.urlOf(file.indexPath()), file.indexSize, file.indexSha256, stall, problem);
    if (!text) {
        problem = "its chunk index " + file.indexPath() + ": " + problem;
        return std::nullopt;
    }
    std::optional<ChunkIndex> index = parseChunkIndex(*text, problem);
    if (!index) {
        problem = "its chunk index " + file.indexPath() + ": " + problem;
        return std::nullopt;
    }
    // The digest proves this is the index the manifest named, not that it fits the caller's file.
    // Its ranges are later used as offsets into that file and its pack, so both sizes have to
    // agree.
    if (index->fileSize != fileSize || index->packSize != file.packSize) {
        problem = "its chunk index " + file.indexPath() + " is for " + std::to_string(index->fileSize) +
                  " bytes in a pack of " + std::to_string(index->packSize) + ", not " + std::to_string(fileSize) +
                  " in " + std::to_string(file.packSize);
        return std::nullopt;
    }
    return index;
}

std::optional<ReleaseFiles> fetchReleaseIndex(const TreeLayout& server, const ReleaseIndexFile& file,
                                              std::chrono::seconds stall, std::string& problem) {
    // why may be problem itself, as in refuse(problem): the new text is built in full before it is
    // assigned, so the old reason is still readable.
    auto refuse = [&](const std::string& why) -> std::optional<ReleaseFiles> {
        problem = "the release index " + file.path() + ": " + why;
        return std::nullopt;
    };
    // Both sizes are bounded up front, since one decides how much is downloaded and the other how
    // much room decompression may take.
    if (file.textSize > kLargestReleaseIndexText || file.size > kLargestReleaseIndexText)
        return refuse("it names " + std::to_string(file.textSize) + " bytes, more than any index holds");
    auto compressed = fetchExactBody(server.urlOf(file.path()), file.size, file.sha256, stall, problem);
    if (!compressed) return refuse(problem);
    auto text = decompressReleaseIndex(*compressed, file.textSize);
    if (!text || text->size() != file.textSize)
        return refuse("it does not decompress to the " + std::to_string(file.textSize) + " bytes named");
    // The compressed form is dropped before parsing, so it does not take up memory beside the text
    // and the parsed index.
    compressed.reset();
    auto index = parseReleaseIndex(*text, problem);
    if (!index) return refuse(problem);
    return ReleaseFiles(std::move(*index));
}
