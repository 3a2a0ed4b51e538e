/*
 * Gives each large game file a chunk pack and an index beside its archive, and signs the manifest
 * that names them. planChunks picks the files, makeChunkPack builds their packs on worker threads,
 * and commitChunks places pack and index in the tree. retainChunks then settles which versions
 * stay, publishChunkManifest lists those, and removeOldChunks deletes the files of the rest. The
 * steps meet in state_.chunked, keyed by relative name and MD5, and in two per-run records of the
 * chunk files found intact or changed. Files enter the tree before the manifest names them and
 * leave after it stopped doing so.
 */
#include "net/sha256_digest.h"
#include "net/signed_statement.h"
#include "published/chunk_manifest.h"
#include "published/file_list.h"
#include "published/tree_paths.h"
#include "tools/publisher/chunk_pack.h"
#include "tools/publisher/digests.h"
#include "tools/publisher/statement_file.h"
#include "tools/publisher/tree_publish_run.h"
#include "update/md5_digest.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

namespace publisher {

using namespace steps;

namespace {

const std::string kManifestName(kTreeChunkManifest);
const std::string kManifestStatementName = statementPathOf(kTreeChunkManifest);

// The paths come from the digests and not from the game file's name, so callers that want nothing
// but indexPath() and packPath() pass an empty version.
ChunkedFile lineOf(const PublishState::Version& version, const PublishState::Chunked& chunked) {
    return {listedNameOf(version.first), version.second,     chunked.indexSha256,
            chunked.indexSize,           chunked.packSha256, chunked.packSize};
}

}  // namespace

void TreePublish::readLiveChunkManifest() {
    // Only lines this publisher signed name files it wrote, once they are
    // found with the digests they are named by.
    const auto text = signedLiveManifest();
    if (!text) return;
    std::vector<std::string> problems;
    for (const auto& line : parseChunkManifest(*text, problems)) {
        // A version the state lacks is created empty here; its empty digests differ from the
        // line's, so it is filled in below.
        auto& known = state_.chunked[{relativeNameOf(line.name), line.md5}];
        if (known.indexSha256 == line.indexSha256 && known.packSha256 == line.packSha256 &&
            known.indexSize == line.indexSize && known.packSize == line.packSize)
            continue;
        // Clearing the whole entry drops the old stamps too. With inode 0 chunkFile cannot accept
        // the files by stamp and has to read them.
        known = {};
        known.indexSha256 = line.indexSha256;
        known.indexSize = line.indexSize;
        known.packSha256 = line.packSha256;
        known.packSize = line.packSize;
        // Counted as named by the live list, so that retainChunks renews its time in this run.
        known.release = state_.release;
        known.named = now();
    }
}

// Answers from what this run already found, else from size and stamp, and reads the file as the
// last resort. The caller's stamp is changed when the answer is Intact and left alone otherwise.
TreePublish::Found TreePublish::chunkFile(const std::string& path, const std::string& sha256, std::uint64_t size,
                                          FileStamp& stamp) {
    if (auto seen = chunkFilesIntact_.find(path); seen != chunkFilesIntact_.end()) {
        stamp = seen->second;
        return Found::Intact;
    }
    if (chunkFilesChanged_.contains(path)) return Found::Changed;
    const std::string full = treePath(path);
    struct stat info {};
    // Missing is not remembered, unlike the other two answers, so a later call looks at the tree
    // again. lstat does not follow links: a symbolic link here fails S_ISREG below and counts as
    // Changed.
    if (::lstat(full.c_str(), &info) != 0) return Found::Missing;
    const FileStamp found = stampOf(info);
    // As for game files: known by the stamp it had when written or last
    // read, or else read again.
    const bool intact = S_ISREG(info.st_mode) && found.size == size &&
                        ((stamp.inode != 0 && stamp == found) || sha256OfFile(full) == sha256);
    if (!intact) {
        chunkFilesChanged_.insert(path);
        return Found::Changed;
    }
    stamp = found;
    chunkFilesIntact_[path] = found;
    return Found::Intact;
}

void TreePublish::reportRewrite(const std::string& path) {
    // planChunks and commitChunks may both find the same file changed; insert() succeeds for the
    // first of them, so the report has one line per path.
    if (chunkRewritesReported_.insert(path).second)
        change("rewrite " + path + " (it changed in the tree since it was written)");
}

// Both files are checked even when the first one fails, so both stamps are brought up to date.
// retainChunks passes rewritten as false, because it drops such a version instead of making its
// files again.
TreePublish::Found TreePublish::chunkFiles(PublishState::Chunked& version, bool rewritten) {
    const ChunkedFile line = lineOf({}, version);
    Found worst = Found::Intact;
    auto check = [&](const std::string& path, const std::string& sha256, std::uint64_t size, FileStamp& stamp) {
        const Found found = chunkFile(path, sha256, size, stamp);
        if (found == Found::Changed && rewritten) reportRewrite(path);
        // Changed outranks Missing, and Missing outranks Intact. An index that is missing and a
        // pack that changed give Missing, then Changed; the other way round the first Changed
        // stays.
        if (found != Found::Intact && worst != Found::Changed) worst = found;
    };
    check(line.indexPath(), version.indexSha256, version.indexSize, version.indexStamp);
    check(line.packPath(), version.packSha256, version.packSize, version.packStamp);
    return worst;
}

// Runs after digestChanged, so the files read there have their MD5 by now. An empty MD5 means a
// new file that packChanged reads for the first time, and its chunk files are made without a look
// at the state.
void TreePublish::planChunks() {
    // Without archives a launcher assembles every file from the store.
    if (options_.chunkAbove == 0 || !options_.archives) return;
    std::uint64_t bytes = 0;
    for (auto& item : items_) {
        // A file of exactly chunkAbove bytes is chunked; smaller ones are passed over.
        if (item.file->stamp.size < options_.chunkAbove) continue;
        // Set for kept and new chunk files alike: retainChunks goes by it to mark the versions the
        // new list needs.
        item.chunked = true;
        // A large file kept as it was keeps its chunk files while they are intact.
        if (!item.read.md5.empty()) {
            auto known = state_.chunked.find({item.file->relative, item.read.md5});
            if (known != state_.chunked.end() && chunkFiles(known->second, true) == Found::Intact) continue;
        }
        item.makeChunks = true;
        bytes += item.file->stamp.size;
    }
    // Zero files, since the packing pass does not call fileDone for a chunk pack; its bytes alone
    // move the progress.
    if (!options_.dryRun) countWork(0, bytes);
}

// Runs on a worker thread, possibly while another task packs the same file. It therefore writes to
// chunk fields of the item alone and leaves its MD5 in chunkedMd5, not in read.md5; packChanged
// compares the two once all tasks are done.
void TreePublish::makeChunkPack(Item& item, StagedFile& staged) {
    Md5Digest md5;
    md5.begin();
    const ReadProgress progress = bytesRead();
    WrittenPack written =
        writeChunkPack(item.file->path, staged.fd(), options_.chunkSizes, [&](std::string_view bytes) {
            md5.add(bytes.data(), bytes.size());
            if (progress) progress(bytes.size());
        });
    staged.close(item.file->relative);
    item.chunkedMd5 = md5.finishHex();
    item.chunkIndex = std::move(written.index);
    item.stagedPackSha256 = std::move(written.sha256);
    item.stagedPack = std::move(staged);
}

void TreePublish::commitChunks() {
    for (auto& item : items_) {
        if (!item.makeChunks) continue;
        const std::string listed = listedNameOf(item.file->relative);
        // Leaves before the state is touched: publishChunkManifest counts a version as pending
        // because state_.chunked does not contain it.
        if (options_.dryRun) {
            change("pack chunks for " + listed);
            continue;
        }
        const std::string indexText = chunkIndexText(item.chunkIndex);
        // By now read.md5 is set for new files too, since packChanged has read them. The entry may
        // be created here, with empty digests and stamps.
        auto& known = state_.chunked[{item.file->relative, item.read.md5}];
        PublishState::Chunked version;
        version.indexSha256 = sha256Hex(indexText);
        version.indexSize = indexText.size();
        version.packSha256 = item.stagedPackSha256;
        version.packSize = item.chunkIndex.packSize;
        // A stamp goes with the digest it was taken for. Carried over to a file of another digest,
        // it could make chunkFile accept that file without reading it.
        if (known.indexSha256 == version.indexSha256) version.indexStamp = known.indexStamp;
        if (known.packSha256 == version.packSha256) version.packStamp = known.packStamp;
        version.release = known.release;
        version.named = known.named;

        // Named by their digests, the files are never rewritten in place:
        // one already there intact stays, any other is replaced whole.
        const ChunkedFile line = lineOf({}, version);
        std::vector<std::string> written;
        auto place = [&](const std::string& path, const std::string& sha256, std::uint64_t size, FileStamp& stamp,
                         const std::function<void()>& write) {
            const Found found = chunkFile(path, sha256, size, stamp);
            if (found == Found::Intact) return;
            if (found == Found::Changed) reportRewrite(path);
            write();
            struct stat info {};
            // The stamp is taken from the file as it lies in the tree. If it cannot be read the
            // stamp stays empty, and the next publish reads the file again.
            stamp = ::lstat(treePath(path).c_str(), &info) == 0 ? stampOf(info) : FileStamp{};
            // Both records are corrected, so that chunkFiles in retainChunks finds the new file
            // Intact and does not repeat the answer from before the write.
            chunkFilesChanged_.erase(path);
            chunkFilesIntact_[path] = stamp;
            written.push_back(path);
        };
        // The pack goes first, so a run stopped between the two has not placed an index whose pack
        // is still to come.
        place(line.packPath(), version.packSha256, version.packSize, version.packStamp,
              [&] { writer_->commit(item.stagedPack, line.packPath()); });
        place(line.indexPath(), version.indexSha256, version.indexSize, version.indexStamp,
              [&] { writer_->writeFile(line.indexPath(), indexText); });
        // Lets go of a staged pack that was not committed because the tree held the same one
        // intact.
        item.stagedPack = StagedFile();
        if (!written.empty()) {
            std::string files;
            for (const auto& path : written) files += (files.empty() ? "" : ", ") + path;
            change("pack chunks for " + listed + " -> " + files);
        }
        // Copied last, since place() fills the stamps in version.
        known = version;
    }
}

// Renews the time of what the live list named, marks what the new list needs, then drops older
// versions by age or damage. It has to run after commitChunks, which enters the new versions, and
// before publishChunkManifest, which lists what is left.
void TreePublish::retainChunks() {
    const std::int64_t at = now();
    // What the live list named until this run, and what the new one names, is named now.
    for (auto& [version, chunked] : state_.chunked)
        if (chunked.release == state_.release) chunked.named = at;
    std::set<PublishState::Version> current;
    for (const auto& item : items_) {
        if (!item.chunked || !options_.archives) continue;
        auto known = state_.chunked.find({item.file->relative, item.read.md5});
        if (known == state_.chunked.end()) continue;  // a dry run that would make them
        known->second.release = release_;
        known->second.named = at;
        current.insert(known->first);
    }
    // An older version stays listed while its files are kept, by the rules
    // for game files, and only as long as they are intact: what changed in
    // the tree cannot be made again without the file it came from.
    for (auto known = state_.chunked.begin(); known != state_.chunked.end();) {
        if (current.contains(known->first)) {
            ++known;
            continue;
        }
        auto& chunked = known->second;
        // With release_ at 12, a version last named in release 10 is still recent (10 + 2 >= 12)
        // and one from release 9 is not. One that is not recent stays until its time is up: named
        // at 1000 and kept for 500 seconds, it goes from 1500 on.
        const bool recent = chunked.release + 2 >= release_;
        const std::int64_t until = chunked.named + options_.keepForSeconds;
        std::string reason;
        if (!recent && until <= at)
            reason = "no list has named " + listedNameOf(known->first.first) + " " + known->first.second + " since " +
                     formatIssueTime(chunked.named);
        else if (chunkFiles(chunked, false) != Found::Intact)
            reason = "the chunk files of " + listedNameOf(known->first.first) + " " + known->first.second +
                     " changed in the tree since they were written";
        if (reason.empty()) {
            if (chunked.release != release_) {
                // Two files for each version, its index and its pack.
                report_.kept += 2;
                report_.keptUntil = std::max(report_.keptUntil, until);
            }
            ++known;
            continue;
        }
        // Copied out before the erase, because chunked refers into the map entry that goes.
        chunksLeaving_.emplace_back(chunked, std::move(reason));
        known = state_.chunked.erase(known);
    }
}

void TreePublish::publishChunkManifest() {
    // Without archives the lines of large files name packs for launchers
    // that fetch archives otherwise: none are listed, those kept go in their time.
    std::vector<ChunkedFile> lines;
    if (options_.archives)
        for (const auto& [version, chunked] : state_.chunked) lines.push_back(lineOf(version, chunked));
    // A dry run cannot know the lines of chunks it would make.
    std::size_t pending = 0;
    // commitChunks entered nothing for these in a dry run, so they are counted apart to describe
    // the manifest that would be written.
    if (options_.dryRun)
        for (const auto& item : items_)
            if (item.makeChunks && !state_.chunked.contains({item.file->relative, item.read.md5})) ++pending;
    const auto live = readTreeFile(treePath(kManifestName));
    const auto old = readTreeFile(treePath(kManifestStatementName));
    if (lines.empty() && pending == 0 && !releaseIndex_ && !releaseIndexPending_) {
        // Launchers without a manifest fetch whole archives.
        if (live) {
            change("remove " + kManifestName + " (no chunk files are left)");
            if (writer_) writer_->remove(kManifestName);
        }
        if (old) {
            change("remove " + kManifestStatementName);
            if (writer_) writer_->remove(kManifestStatementName);
        }
        return;
    }
    const std::string text = chunkManifestText(lines, releaseIndex_);
    // A missing manifest is an empty optional, which differs from any text, so the first manifest
    // counts as changed.
    const bool changed = pending > 0 || releaseIndexPending_ || live != text;
    const std::size_t count = lines.size() + pending;
    std::string described = releaseIndex_ || releaseIndexPending_ ? "the release index" : "";
    if (count > 0)
        described +=
            (described.empty() ? "" : ", ") + std::to_string(count) + (count == 1 ? " file version" : " file versions");

    SignedStatement statement;
    statement.role = StatementRole::Chunks;
    statement.version = report_.gameVersion;
    statement.size = text.size();
    statement.sha256 = sha256Hex(text);
    const auto reading =
        old ? readSignedStatement(*old, listKey_->publicKeyBase64(), StatementRole::Chunks) : StatementReading{};
    const auto& was = reading.statement;
    const std::int64_t clock = now();
    statement.issued = issueTimeAfter(clock, {state_.chunksIssued}, was);
    if (options_.expiresAfterSeconds > 0) statement.expires = statement.issued + options_.expiresAfterSeconds;
    // It expires with the list, so it is signed again with it.
    const bool resign = changed || listResigned_ || !was || was->version != statement.version ||
                        was->size != statement.size || was->sha256 != statement.sha256 ||
                        was->issued > clock + kClockTolerance;
    putSigned(kManifestName, text, changed, described, statement, resign);
    // Moves on with a new signature alone, so it stays the issue time of the last statement
    // signed.
    if (resign) state_.chunksIssued = statement.issued;
}

// Chunk files are named by digest, so a leaving version may share one with a version that stays.
// The paths still in use are gathered first, and a path is removed when it is not among them.
void TreePublish::removeOldChunks() {
    std::set<std::string> listed, gone;
    for (const auto& [version, chunked] : state_.chunked) {
        const ChunkedFile line = lineOf(version, chunked);
        listed.insert(line.indexPath());
        listed.insert(line.packPath());
    }
    // A store pack of the very same bytes stays with the store.
    for (const auto& [sha256, pack] : state_.storePacks) listed.insert("chunks/" + sha256 + ".pack");
    for (const auto& [chunked, reason] : chunksLeaving_) {
        const ChunkedFile line = lineOf({}, chunked);
        for (const std::string& path : {line.indexPath(), line.packPath()}) {
            struct stat info {};
            // gone lets two leaving versions with a common file report and remove it once. A file
            // already absent is neither reported nor counted.
            if (listed.contains(path) || !gone.insert(path).second || ::lstat(treePath(path).c_str(), &info) != 0)
                continue;
            change("remove " + path + " (" + reason + ")");
            ++report_.removed;
            if (writer_) writer_->remove(path);
        }
    }
}

}  // namespace publisher
