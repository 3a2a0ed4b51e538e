/*
 * Keeps a store of deduplicated, compressed chunks in step with the listed files, and writes the
 * release index that says where each content lies. Contents are keyed by the file's MD5, chunks,
 * packs and indexes by SHA-256; what is known of them lives in state_ and outlasts the run.
 * checkStore comes first: it drops contents in damaged packs and fills storeOrder_, which the
 * later steps walk. planStore then picks what to read, storeRead cuts it into the spool, and
 * assembleStore lays the new chunks out in staged packs that commitStore moves into the tree.
 * planReleaseIndex and publishReleaseIndex turn the result into an index, and removeOldStore needs
 * that index to know what may go.
 */
#include "net/sha256_digest.h"
#include "net/signed_statement.h"
#include "published/chunk_manifest.h"
#include "published/release_index.h"
#include "published/statement_text.h"
#include "published/tree_paths.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/tree_publish_run.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <unordered_set>

namespace publisher {

using namespace steps;

namespace {

// A pack is named by the SHA-256 of its own bytes, so the name alone says what the file must hold.
std::string packPath(const std::string& sha256) { return "chunks/" + sha256 + ".pack"; }
std::string indexPath(const std::string& sha256) { return "chunks/" + sha256 + ".files"; }

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file of the tree read whole, with its stamp before and after: nothing
// when it is no regular file or changed meanwhile.
std::optional<std::string> readStamped(const std::string& path, FileStamp& stamp) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
    // counts as no file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat before {};
    if (!fd || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    // The size seen here fixes how much is read. An empty file skips the loop and gives an empty
    // string, which is not the same as nothing.
    std::string bytes(static_cast<std::size_t>(before.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread may deliver less than asked, so the loop goes on from what is done. A signal is no
        // failure, but a return of 0 before the end means the file shrank, and the read is given
        // up.
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    // A file written to during the read could yield a mix of old and new bytes. Comparing the
    // stamps rejects that, and the caller gets a stamp that belongs to exactly these bytes.
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !(stampOf(after) == stampOf(before))) return std::nullopt;
    stamp = stampOf(before);
    return bytes;
}

// The SHA-256 of a chunk as it lies in a pack, once it decompresses to its length.
std::optional<std::string> chunkDigest(std::string_view pack, const StoreChunk& chunk) {
    // The chunk's offset and packed length must lie within the pack; they are used as they come.
    std::string bytes(chunk.length, '\0');
    // A frame that holds more than chunk.length does not fit the buffer and is reported as an
    // error; one that holds less is caught by comparing the sizes.
    const std::size_t got =
        ZSTD_decompress(bytes.data(), bytes.size(), pack.data() + chunk.packOffset, chunk.packLength);
    if (ZSTD_isError(got) || got != chunk.length) return std::nullopt;
    return sha256Hex(bytes);
}

}  // namespace

// Gives the text of the live chunk manifest when its statement is signed by the list key for the
// chunk role, else nothing. The store then starts from what state_ knows.
std::optional<std::string> TreePublish::signedLiveManifest() {
    const std::string manifestName(kTreeChunkManifest);
    auto text = readTreeFile(treePath(manifestName));
    const auto statement = readTreeFile(treePath(statementPathOf(manifestName)));
    if (!text || !statement) return std::nullopt;
    // Only what this publisher signed names files it wrote.
    const auto reading = readSignedStatement(*statement, listKey_->publicKeyBase64(), StatementRole::Chunks);
    // The signature vouches for the statement, and the statement for the manifest by size and
    // SHA-256. Without this comparison a manifest that does not belong to the statement beside it
    // would pass.
    if (!reading.statement || reading.statement->size != text->size() || reading.statement->sha256 != sha256Hex(*text))
        return std::nullopt;
    return text;
}

// Rebuilds what state_ should know of the live store from the tree itself, for a run whose state
// does not have the live index, such as one with a lost state file. Each check that fails returns
// early and leaves the contents to be cut anew.
void TreePublish::readLiveStore() {
    // Contents cut otherwise cannot be referenced by an index of this cut.
    if (!(state_.storeSizes == options_.storeSizes)) {
        // Just the contents are forgotten. The packs and indexes stay recorded, so that
        // removeOldStore can still keep them for their time and then remove them.
        state_.stored.clear();
        state_.storeSizes = options_.storeSizes;
    }
    const auto manifest = signedLiveManifest();
    if (!manifest) return;
    const auto release = releaseIndexOf(*manifest);
    // An index the state already has needs no recovery, which spares reading all its packs.
    if (!release || state_.storeIndexes.contains(release->sha256)) return;
    FileStamp indexStamp;
    const auto bytes = readStamped(treePath(release->path()), indexStamp);
    if (!bytes || bytes->size() != release->size || sha256Hex(*bytes) != release->sha256) return;
    // The limit bounds the memory a small compressed file can ask for, and the length must also be
    // the one the manifest gives.
    const auto text = decompressReleaseIndex(*bytes, kLargestReleaseIndexText);
    std::string problem;
    auto index = text && text->size() == release->textSize ? parseReleaseIndex(*text, problem) : std::nullopt;
    if (!index) return;

    // inputSha256 is not known from the tree and stays unset, so planReleaseIndex cannot take its
    // shortcut with this record. publishReleaseIndex recognises the index by textSha256 instead.
    PublishState::StoreIndex record;
    record.size = release->size;
    record.textSize = release->textSize;
    record.textSha256 = sha256Hex(*text);
    record.stamp = indexStamp;
    record.release = state_.release;
    record.named = now();
    // Each pack is read once against its name; a file of one chunk, whose
    // chunk the index names by the file's MD5 alone, is unpacked for the
    // digest of its chunk.
    std::vector<std::vector<std::size_t>> oneChunkFiles(index->packs.size());
    // Files are grouped by pack so that their digests are made while the pack's bytes are in
    // memory. If files 0 and 3 each have one chunk in pack 2, oneChunkFiles[2] is {0, 3}.
    for (std::size_t f = 0; f < index->files.size(); ++f)
        if (index->files[f].oneChunk) oneChunkFiles[index->files[f].chunks.front().pack].push_back(f);
    std::vector<bool> intact(index->packs.size(), false);
    for (std::size_t p = 0; p < index->packs.size(); ++p) {
        const StorePack& pack = index->packs[p];
        // The name is recorded before the pack is checked, since the index names it whatever its
        // condition and removeOldStore works from this list.
        record.packs.push_back(pack.sha256);
        FileStamp stamp;
        const auto packBytes = readStamped(treePath(pack.path()), stamp);
        if (!packBytes || packBytes->size() != pack.size || sha256Hex(*packBytes) != pack.sha256) continue;
        intact[p] = true;
        // The bytes match the name, so the pack is known from here on, even if a chunk below fails
        // to unpack. In that case intact[p] turns false and no file lying in it is taken over.
        state_.storePacks[pack.sha256] = {pack.size, stamp};
        for (std::size_t f : oneChunkFiles[p]) {
            auto digest = chunkDigest(*packBytes, index->files[f].chunks.front());
            if (!digest) {
                intact[p] = false;
                break;
            }
            index->files[f].chunks.front().sha256 = std::move(*digest);
        }
    }
    // An index of another cut still has its packs and its own record taken over, but none of its
    // contents.
    if (index->sizes == options_.storeSizes) {
        for (const auto& file : index->files) {
            // What the state already holds for a content takes precedence over what the index
            // says.
            if (state_.stored.contains(file.md5)) continue;
            PublishState::Stored stored;
            stored.size = file.size;
            stored.oneChunk = file.oneChunk;
            stored.release = state_.release;
            stored.named = now();
            bool placed = true;
            for (const auto& chunk : file.chunks) {
                // One chunk in a pack that is not intact rules out the whole file, since it could
                // not be put together from the rest.
                placed = placed && intact[chunk.pack];
                stored.chunks.push_back(
                    {chunk.sha256, chunk.length, index->packs[chunk.pack].sha256, chunk.packOffset, chunk.packLength});
            }
            if (placed) {
                state_.stored[file.md5] = std::move(stored);
                storedChanged_ = true;
            }
        }
    }
    state_.storeIndexes[release->sha256] = std::move(record);
    state_.liveIndex = release->sha256;
}

// Fixes the order in which the store reads and packs files, then checks that each recorded pack
// still lies in the tree as written. Contents that touch a bad pack are dropped, so that planStore
// finds them missing and has them cut again.
void TreePublish::checkStore() {
    std::vector<std::pair<std::string_view, Item*>> byFolder;
    byFolder.reserve(items_.size());
    for (auto& item : items_) {
        const std::string_view relative = item.file->relative;
        const auto slash = relative.rfind('/');
        // "data/maps/a.bin" sorts under "data/maps", and "a.bin", which has no slash, under the
        // empty folder. The sort is stable, so files of one folder keep their order from items_.
        byFolder.emplace_back(relative.substr(0, slash == std::string_view::npos ? 0 : slash), &item);
    }
    std::stable_sort(byFolder.begin(), byFolder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    storeOrder_.clear();
    for (const auto& [folder, item] : byFolder) storeOrder_.push_back(item);

    for (auto& [sha256, pack] : state_.storePacks) {
        const std::string path = packPath(sha256);
        const Found found = chunkFile(path, sha256, pack.size, pack.stamp);
        if (found == Found::Intact) continue;
        // The pack's record stays in state_.storePacks; commitStore takes the name off badPacks_
        // if this run writes the same pack again.
        badPacks_.insert(sha256);
        change("leave " + path + " out of the store (" +
               (found == Found::Missing ? "it is gone from the tree" : "it changed in the tree since it was written") +
               "): what it held is written anew");
    }
    if (badPacks_.empty()) return;
    for (auto stored = state_.stored.begin(); stored != state_.stored.end();) {
        // A content with chunks in packs A and B goes when B alone is bad. Its chunks in A can
        // still be reused if another content names them.
        const bool placed = std::none_of(stored->second.chunks.begin(), stored->second.chunks.end(),
                                         [&](const auto& chunk) { return badPacks_.contains(chunk.pack); });
        storedChanged_ = storedChanged_ || !placed;
        stored = placed ? std::next(stored) : state_.stored.erase(stored);
    }
}

// Maps each chunk digest to one place in the packs; of several places the first met stays. It has
// to run after checkStore, or chunks in bad packs would count as known. It fills the map once, so
// contents stored later in the run are not in it.
void TreePublish::knowStoredChunks() {
    if (knownChunksReady_) return;
    knownChunksReady_ = true;
    for (const auto& [md5, stored] : state_.stored)
        for (const auto& chunk : stored.chunks) knownChunks_.emplace(chunk.sha256, chunk);
}

// Marks the items whose contents the store lacks and that no other pass has cut, and adds them to
// the progress totals.
void TreePublish::planStore() {
    // One read per content: the first file of it in the store's order.
    std::unordered_set<std::string> claimed;
    for (const auto& item : items_)
        if (item.cut) claimed.insert(item.cutMd5);
    std::uint64_t files = 0, bytes = 0;
    for (Item* item : storeOrder_) {
        if (item->read.md5.empty()) continue;
        if (auto stored = state_.stored.find(item->read.md5); stored != state_.stored.end())
            item->stored = &stored->second;
        // The insert stands last so that a content is claimed just when this item would be read
        // for it. Of two files with the same MD5 the first gets storeWork; the second fails the
        // insert and finds the entry by its MD5 in planReleaseIndex.
        if (item->cut || item->storeWork || item->stored || !claimed.insert(item->read.md5).second) continue;
        if (options_.dryRun) {
            // A dry run cuts nothing, so the new index cannot be computed. The flag makes
            // publishReleaseIndex report that one would be written.
            releaseIndexPending_ = true;
            continue;
        }
        item->storeWork = true;
        ++files;
        bytes += item->file->stamp.size;
    }
    countWork(files, bytes);
    if (files > 0) knowStoredChunks();
}

// Gives a tap that cuts a file while it is read for another purpose, or an empty one when there is
// nothing to cut. The cutter belongs to the caller and the tap refers to it, so it must outlive
// the read.
ReadTap TreePublish::storeTap(Item& item, std::optional<StoreCutter>& cutter) {
    if (!item.storeWork || item.cut || !spool_) return {};
    // knownChunks_ is complete before any pass that cuts, and read only while it runs.
    cutter.emplace(
        options_.storeSizes, [this](const std::string& sha256) { return knownChunks_.contains(sha256); }, *spool_);
    return [&cutter](const char* data, std::size_t size) { cutter->add(data, size); };
}

// Reads a file once, for its digests and for its chunks at the same time.
void TreePublish::storeRead(Item& item) {
    std::optional<StoreCutter> cutter;
    const ReadTap tap = storeTap(item, cutter);
    const ReadFile read = digestFile(item.file->path, item.file->relative, bytesRead(), tap);
    if (cutter) {
        item.cut = cutter->finish();
        item.cutMd5 = read.md5;
    }
    // A kept file goes into the index under the MD5 of the last publish, while its chunks are
    // stored under the MD5 just read. If the two differ, the index would have no chunks for the
    // listed content, so the run stops.
    if (item.need == Item::Need::Keep && read.md5 != item.read.md5)
        throw PublishError("'" + item.file->relative +
                           "' does not hold what the last publish read, though it looks the same; publish again "
                           "with --rehash");
    if (item.need != Item::Need::Keep) item.read = read;
    fileDone();
}

// Turns the cuts into stored contents and writes the chunks that are new into staged packs. The
// tree itself takes them in commitStore.
void TreePublish::assembleStore() {
    if (!spool_) return;
    spool_->finish();
    PackLayout layout(options_.storePackSize);
    // Chunks placed by this run: their pack is named once it is written.
    std::unordered_map<std::string, std::pair<std::size_t, PublishState::StoredChunk>> placed;
    std::vector<std::string> recorded;
    for (Item* item : storeOrder_) {
        if (!item->cut) continue;
        CutFile cut = std::move(*item->cut);
        item->cut.reset();
        // The same content may have been cut from two files in different passes; the second cut is
        // thrown away.
        if (auto known = state_.stored.find(item->cutMd5); known != state_.stored.end()) {
            item->stored = &known->second;
            continue;
        }
        PublishState::Stored stored;
        stored.size = cut.size;
        stored.oneChunk = cut.oneChunk;
        for (const CutChunk& chunk : cut.chunks) {
            // A chunk is looked up in the old packs first, then among those placed by this run,
            // and takes new space last. For chunks A, B, A with B in an old pack, the first A is
            // placed, B refers to the old pack, and the second A reuses the first one's place.
            if (auto known = knownChunks_.find(chunk.sha256); known != knownChunks_.end()) {
                stored.chunks.push_back(known->second);
                continue;
            }
            if (auto here = placed.find(chunk.sha256); here != placed.end()) {
                stored.chunks.push_back(here->second.second);
                continue;
            }
            // The cutter is told which chunks are known and need no compressing. One that is
            // neither known nor placed must have been spooled, or there are no bytes to put in a
            // pack.
            if (!chunk.spooled) throw PublishError("a chunk of '" + item->file->relative + "' was never compressed");
            const auto at = layout.place(chunk.place, chunk.packed);
            // The pack's name stays empty here because it is the digest of a pack not yet written;
            // at.pack keeps its number until then.
            PublishState::StoredChunk where{chunk.sha256, chunk.length, {}, at.offset, chunk.packed};
            placed.emplace(chunk.sha256, std::pair(at.pack, where));
            stored.chunks.push_back(std::move(where));
        }
        // Items point into state_.stored, so an entry in use must not be erased before the index
        // is planned.
        item->stored = &(state_.stored[item->cutMd5] = std::move(stored));
        storedChanged_ = true;
        recorded.push_back(item->cutMd5);
        ++report_.storedFiles;
        if (!options_.archives) change("store " + item->file->relative + (item->before ? " (changed)" : " (new)"));
    }
    newPacks_ = layout.write(*writer_, *spool_, threadCount(options_.jobs));
    // Chunks with an empty pack name are those placed above. One placed in pack number 1 gets the
    // SHA-256 of newPacks_[1]; chunks in old packs have their names already.
    for (const auto& md5 : recorded)
        for (auto& chunk : state_.stored[md5].chunks)
            if (chunk.pack.empty()) chunk.pack = newPacks_.at(placed.at(chunk.sha256).first).sha256;
    // Removing the spool runs beside the rest of the publish. The future is kept because one from
    // std::async waits in its destructor, so dropping it here would block at once. From now on
    // spool_ is null and storeTap gives no more taps.
    spoolRemoved_ = std::async(std::launch::async, [spool = std::move(spool_)]() mutable { spool.reset(); });
}

// Moves the staged packs into the tree and records them with their size and stamp.
void TreePublish::commitStore() {
    for (auto& pack : newPacks_) {
        const std::string path = packPath(pack.sha256);
        auto& known = state_.storePacks[pack.sha256];
        // A pack new to the state has just been given a blank record, so its size differs and an
        // empty stamp is passed. A stamp is trusted only with the size it was taken for.
        FileStamp stamp = known.size == pack.size ? known.stamp : FileStamp{};
        // The same bytes may be in place already (a run stopped before it
        // saved its state); a file of that name with other bytes is replaced.
        const Found found = chunkFile(path, pack.sha256, pack.size, stamp);
        if (found != Found::Intact) {
            if (found == Found::Changed) reportRewrite(path);
            writer_->commit(pack.staged, path);
            struct stat info {};
            // The stamp is taken from the file under its final name, as later runs will see it. If
            // that fails it stays empty.
            stamp = ::lstat(treePath(path).c_str(), &info) == 0 ? stampOf(info) : FileStamp{};
            // What was found at this path before the write no longer holds, so both records are
            // brought up to date for later checks in this run.
            chunkFilesChanged_.erase(path);
            chunkFilesIntact_[path] = stamp;
            change("write " + path + " (" + plural(pack.chunks, "chunk", "chunks") + ", " +
                   plural(pack.size, "byte", "bytes") + ")");
            ++report_.storedPacks;
            report_.storedBytes += pack.size;
        }
        known = {pack.size, stamp};
        badPacks_.erase(pack.sha256);
    }
    newPacks_.clear();
}

// Chooses the contents the next index names, then either settles on the live index or starts
// making a new one in the background. It changes nothing in the tree.
void TreePublish::planReleaseIndex() {
    const std::int64_t at = now();
    // What the live manifest named until this run is named now.
    for (auto& [md5, stored] : state_.stored)
        if (stored.release == state_.release) stored.named = at;
    if (auto live = state_.storeIndexes.find(state_.liveIndex); live != state_.storeIndexes.end())
        live->second.named = at;

    // Every listed content once, in the store's order; then the older
    // versions of large files the tree keeps, by the rules for archives, so
    // that a launcher knows the chunks of the version it has.
    std::vector<std::pair<std::string_view, const PublishState::Stored*>> entries;
    std::unordered_set<std::string_view> current;
    bool complete = true;
    for (Item* item : storeOrder_) {
        // Files with the same content share one entry, at the place of the first of them.
        if (!current.insert(item->read.md5).second) continue;
        if (!item->stored) {
            auto stored = state_.stored.find(item->read.md5);
            if (stored == state_.stored.end()) {
                complete = false;  // a dry run, which stores nothing
                continue;
            }
            item->stored = &stored->second;
        }
        item->stored->release = release_;
        item->stored->named = at;
        entries.emplace_back(item->read.md5, item->stored);
    }
    for (const auto& [md5, stored] : state_.stored) {
        // Older contents of a single chunk are left out: a launcher that has one gains nothing
        // from knowing its chunks.
        if (current.contains(md5) || stored.oneChunk || stored.chunks.empty()) continue;
        // With release_ at 10, a content last named in release 8 or 9 stays whatever its age. One
        // last named in release 7 stays while less than keepForSeconds, by default 604800 seconds,
        // has passed since.
        if (stored.release + 2 < release_ && stored.named + options_.keepForSeconds <= at) continue;
        entries.emplace_back(md5, &stored);
    }
    if (!complete || releaseIndexPending_) {
        releaseIndexPending_ = true;
        pendingIndexFiles_ = current.size();
        return;
    }

    // The text follows from the contents it names: the same ones as the
    // live index's, none entered or left out since, make the same index.
    Sha256Digest input;
    // The chunk sizes and the archives setting are part of the index text, so changing either must
    // change the digest even when the contents stay the same.
    const std::string head =
        std::to_string(options_.storeSizes.smallest) + " " + std::to_string(options_.storeSizes.usual) + " " +
        std::to_string(options_.storeSizes.largest) + " " + std::to_string(options_.storeSizes.normalisation) +
        (options_.archives ? " yes\n" : " no\n");
    input.add(head.data(), head.size());
    for (const auto& [md5, stored] : entries) {
        input.add(md5.data(), md5.size());
        input.add("\n", 1);
    }
    const std::string inputSha256 = input.finishHex();
    // The digest covers which contents are named but not where they lie. A content cut again after
    // its pack went bad has the same MD5 in a new place, which is why storedChanged_ must be false
    // as well. The live index must also still be intact in the tree.
    if (auto live = state_.storeIndexes.find(state_.liveIndex);
        !storedChanged_ && live != state_.storeIndexes.end() && live->second.inputSha256 == inputSha256 &&
        chunkFile(indexPath(live->first), live->first, live->second.size, live->second.stamp) == Found::Intact) {
        NewIndex& plan = newIndex_.emplace();
        // A name set here tells publishReleaseIndex that there is nothing to wait for or write.
        plan.sha256 = live->first;
        plan.inputSha256 = inputSha256;
        plan.packs = live->second.packs;
        return;
    }

    std::map<std::string, std::uint64_t> written;  // this run's packs, not yet in the state
    for (const auto& pack : newPacks_) written[pack.sha256] = pack.size;
    ReleaseIndex index;
    index.sizes = options_.storeSizes;
    index.archives = options_.archives;
    std::unordered_map<std::string, std::uint32_t> packNumbers;
    for (const auto& [md5, stored] : entries) {
        StoredFile file;
        file.md5 = md5;
        file.size = stored->size;
        file.oneChunk = stored->oneChunk;
        for (const auto& chunk : stored->chunks) {
            // Packs are numbered as they are first met. Chunks in packs A, B, A get the numbers 0,
            // 1, 0, and index.packs becomes A, B.
            auto [number, fresh] = packNumbers.emplace(chunk.pack, static_cast<std::uint32_t>(index.packs.size()));
            if (fresh) {
                auto known = state_.storePacks.find(chunk.pack);
                index.packs.push_back(
                    {chunk.pack, known != state_.storePacks.end() ? known->second.size : written.at(chunk.pack)});
            }
            file.chunks.push_back({stored->oneChunk ? std::string() : chunk.sha256, chunk.length, number->second,
                                   chunk.offset, chunk.packed});
        }
        index.files.push_back(std::move(file));
    }

    NewIndex& plan = newIndex_.emplace();
    plan.inputSha256 = inputSha256;
    plan.files = index.files.size();
    // The names are copied before the index is moved into the task below, after which it is empty
    // here.
    for (const auto& pack : index.packs) plan.packs.push_back(pack.sha256);
    // Written out and compressed while the game files take their names.
    plan.made = std::async(std::launch::async, [index = std::move(index)] {
        NewIndex::Made made;
        const std::string text = releaseIndexText(index);
        made.textSize = text.size();
        made.textSha256 = sha256Hex(text);
        // What launchers would refuse is never signed.
        std::string problem;
        // A failure in this task is held by the future and thrown again at plan.made.get(), before
        // the index is written or named.
        if (!parseReleaseIndex(text, problem)) throw PublishError("the release index came out wrong: " + problem);
        made.compressed = compressReleaseIndex(text);
        if (made.compressed.empty()) throw PublishError("cannot compress the release index");
        return made;
    });
}

// Settles which index file this release names, writing it if the tree lacks it, and records it as
// named now.
void TreePublish::publishReleaseIndex() {
    if (releaseIndexPending_) change("write a new release index (" + plural(pendingIndexFiles_, "file", "files") + ")");
    if (!newIndex_) return;
    NewIndex& plan = *newIndex_;
    if (plan.sha256.empty()) {
        const NewIndex::Made made = plan.made.get();
        // The same index as before is known by its text (a state read back
        // from the tree knows no more of it), never written again.
        for (auto& [known, record] : state_.storeIndexes)
            if (record.textSha256 == made.textSha256 && record.textSize == made.textSize &&
                chunkFile(indexPath(known), known, record.size, record.stamp) == Found::Intact) {
                // The texts are compared rather than the files because compressing the same text
                // need not give the same bytes with another release of the library.
                plan.sha256 = known;
                break;
            }
        if (plan.sha256.empty()) {
            plan.sha256 = sha256Hex(made.compressed);
            const std::string path = indexPath(plan.sha256);
            auto& record = state_.storeIndexes[plan.sha256];
            FileStamp stamp = record.size == made.compressed.size() ? record.stamp : FileStamp{};
            const Found found = chunkFile(path, plan.sha256, made.compressed.size(), stamp);
            if (found != Found::Intact) {
                if (found == Found::Changed) reportRewrite(path);
                change("write " + path + " (release index of " + plural(plan.files, "file", "files") + ", " +
                       plural(made.compressed.size(), "byte", "bytes") + ")");
                // Without a writer the change is reported and the tree left as it is.
                if (writer_) {
                    writer_->writeFile(path, made.compressed);
                    struct stat info {};
                    stamp = ::lstat(treePath(path).c_str(), &info) == 0 ? stampOf(info) : FileStamp{};
                    chunkFilesChanged_.erase(path);
                    chunkFilesIntact_[path] = stamp;
                }
            }
            record.size = made.compressed.size();
            record.textSize = made.textSize;
            record.textSha256 = made.textSha256;
            record.stamp = stamp;
        }
    }
    // This holds for a reused index too: its release and time move on, which keeps it from ageing
    // out. With inputSha256 saved, the next run can take the shortcut in planReleaseIndex.
    auto& record = state_.storeIndexes[plan.sha256];
    record.release = release_;
    record.named = now();
    record.packs = plan.packs;
    record.inputSha256 = plan.inputSha256;
    releaseIndex_ = ReleaseIndexFile{plan.sha256, record.size, record.textSize};
    report_.releaseIndex = indexPath(plan.sha256);
}

// Removes in three passes, each resting on the one before: old indexes, packs no kept index names,
// then contents that lay in those packs. Without a settled index nothing is removed.
void TreePublish::removeOldStore() {
    if (!releaseIndex_) return;
    const std::int64_t at = now();
    // An index stays while the live manifest or one of the two before it
    // names it, and for the time given after the live one last did; a pack
    // while a kept index names it.
    std::set<std::string> keptPacks;
    for (auto index = state_.storeIndexes.begin(); index != state_.storeIndexes.end();) {
        const auto& record = index->second;
        const bool live = index->first == releaseIndex_->sha256;
        const std::int64_t until = record.named + options_.keepForSeconds;
        // The same rule as for older contents in planReleaseIndex, turned round. With release_ at
        // 10, an index of release 8 stays, and one of release 7 goes once keepForSeconds has
        // passed since it was last named.
        if (live || record.release + 2 >= release_ || until > at) {
            keptPacks.insert(record.packs.begin(), record.packs.end());
            ++index;
            continue;
        }
        const std::string path = indexPath(index->first);
        struct stat info {};
        // A file already gone is neither reported nor counted, but its record is dropped all the
        // same.
        if (::lstat(treePath(path).c_str(), &info) == 0) {
            change("remove " + path + " (no chunk manifest has named it since " + formatIssueTime(record.named) + ")");
            ++report_.removed;
            if (writer_) writer_->remove(path);
        }
        index = state_.storeIndexes.erase(index);
    }
    // A large file's pack of the very same bytes stays with its version.
    std::set<std::string> chunkedPacks;
    for (const auto& [version, chunked] : state_.chunked) chunkedPacks.insert(chunked.packSha256);
    for (auto pack = state_.storePacks.begin(); pack != state_.storePacks.end();) {
        if (keptPacks.contains(pack->first)) {
            ++pack;
            continue;
        }
        const std::string path = packPath(pack->first);
        struct stat info {};
        // A pack that a large file's version also uses stays in the tree; the store forgets it
        // even so.
        if (!chunkedPacks.contains(pack->first) && ::lstat(treePath(path).c_str(), &info) == 0) {
            change("remove " + path + " (no kept release index names it)");
            ++report_.removed;
            if (writer_) writer_->remove(path);
        }
        pack = state_.storePacks.erase(pack);
    }
    // What lay in a pack gone is forgotten.
    for (auto stored = state_.stored.begin(); stored != state_.stored.end();) {
        // One missing pack is enough to drop a content, so that a later run cuts it again rather
        // than refer to chunks that are gone.
        const bool placed = std::all_of(stored->second.chunks.begin(), stored->second.chunks.end(),
                                        [&](const auto& chunk) { return state_.storePacks.contains(chunk.pack); });
        stored = placed ? std::next(stored) : state_.stored.erase(stored);
    }
    // The next run starts from this as the live index.
    state_.liveIndex = releaseIndex_->sha256;
}

}  // namespace publisher
