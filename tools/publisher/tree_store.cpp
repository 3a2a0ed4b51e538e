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
#include <unordered_set>

namespace publisher {

using namespace steps;

namespace {

std::string packPath(const std::string& sha256) { return "chunks/" + sha256 + ".pack"; }
std::string indexPath(const std::string& sha256) { return "chunks/" + sha256 + ".files"; }

std::string folderOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file of the tree read whole, with its stamp before and after: nothing
// when it is no regular file or changed meanwhile.
std::optional<std::string> readStamped(const std::string& path, FileStamp& stamp) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat before {};
    if (!fd || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(before.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !(stampOf(after) == stampOf(before))) return std::nullopt;
    stamp = stampOf(before);
    return bytes;
}

// The SHA-256 of a chunk as it lies in a pack, once it decompresses to its length.
std::optional<std::string> chunkDigest(std::string_view pack, const StoreChunk& chunk) {
    std::string bytes(chunk.length, '\0');
    const std::size_t got =
        ZSTD_decompress(bytes.data(), bytes.size(), pack.data() + chunk.packOffset, chunk.packLength);
    if (ZSTD_isError(got) || got != chunk.length) return std::nullopt;
    return sha256Hex(bytes);
}

}  // namespace

std::optional<std::string> TreePublish::signedLiveManifest() {
    const std::string manifestName(kTreeChunkManifest);
    auto text = readTreeFile(treePath(manifestName));
    const auto statement = readTreeFile(treePath(statementPathOf(manifestName)));
    if (!text || !statement) return std::nullopt;
    // Only what this publisher signed names files it wrote.
    const auto reading = readSignedStatement(*statement, listKey_->publicKeyBase64(), StatementRole::Chunks);
    if (!reading.statement || reading.statement->size != text->size() || reading.statement->sha256 != sha256Hex(*text))
        return std::nullopt;
    return text;
}

void TreePublish::readLiveStore() {
    // Contents cut otherwise cannot be referenced by an index of this cut.
    if (!(state_.storeSizes == options_.storeSizes)) {
        state_.stored.clear();
        state_.storeSizes = options_.storeSizes;
    }
    const auto manifest = signedLiveManifest();
    if (!manifest) return;
    const auto release = releaseIndexOf(*manifest);
    if (!release || state_.storeIndexes.contains(release->sha256)) return;
    FileStamp indexStamp;
    const auto bytes = readStamped(treePath(release->path()), indexStamp);
    if (!bytes || bytes->size() != release->size || sha256Hex(*bytes) != release->sha256) return;
    const auto text = decompressReleaseIndex(*bytes, kLargestReleaseIndexText);
    std::string problem;
    auto index = text && text->size() == release->textSize ? parseReleaseIndex(*text, problem) : std::nullopt;
    if (!index) return;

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
    for (std::size_t f = 0; f < index->files.size(); ++f)
        if (index->files[f].oneChunk) oneChunkFiles[index->files[f].chunks.front().pack].push_back(f);
    std::vector<bool> intact(index->packs.size(), false);
    for (std::size_t p = 0; p < index->packs.size(); ++p) {
        const StorePack& pack = index->packs[p];
        record.packs.push_back(pack.sha256);
        FileStamp stamp;
        const auto packBytes = readStamped(treePath(pack.path()), stamp);
        if (!packBytes || packBytes->size() != pack.size || sha256Hex(*packBytes) != pack.sha256) continue;
        intact[p] = true;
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
    if (index->sizes == options_.storeSizes) {
        for (const auto& file : index->files) {
            if (state_.stored.contains(file.md5)) continue;
            PublishState::Stored stored;
            stored.size = file.size;
            stored.oneChunk = file.oneChunk;
            stored.release = state_.release;
            stored.named = now();
            bool placed = true;
            for (const auto& chunk : file.chunks) {
                placed = placed && intact[chunk.pack];
                stored.chunks.push_back(
                    {chunk.sha256, chunk.length, index->packs[chunk.pack].sha256, chunk.packOffset, chunk.packLength});
            }
            if (placed) state_.stored[file.md5] = std::move(stored);
        }
    }
    state_.storeIndexes[release->sha256] = std::move(record);
    state_.liveIndex = release->sha256;
}

void TreePublish::checkStore() {
    storeOrder_.clear();
    for (auto& item : items_) storeOrder_.push_back(&item);
    std::stable_sort(storeOrder_.begin(), storeOrder_.end(), [](const Item* a, const Item* b) {
        return folderOf(a->file->relative) < folderOf(b->file->relative);
    });

    for (auto& [sha256, pack] : state_.storePacks) {
        const std::string path = packPath(sha256);
        const Found found = chunkFile(path, sha256, pack.size, pack.stamp);
        if (found == Found::Intact) continue;
        badPacks_.insert(sha256);
        change("leave " + path + " out of the store (" +
               (found == Found::Missing ? "it is gone from the tree" : "it changed in the tree since it was written") +
               "): what it held is written anew");
    }
    knownChunks_.clear();
    for (auto stored = state_.stored.begin(); stored != state_.stored.end();) {
        bool placed = true;
        for (const auto& chunk : stored->second.chunks)
            placed = placed && state_.storePacks.contains(chunk.pack) && !badPacks_.contains(chunk.pack);
        if (!placed) {
            stored = state_.stored.erase(stored);
            continue;
        }
        for (const auto& chunk : stored->second.chunks) knownChunks_.emplace(chunk.sha256, chunk);
        ++stored;
    }
}

void TreePublish::planStore() {
    // One read per content: the first file of it in the store's order.
    std::unordered_set<std::string> claimed;
    for (const auto& item : items_)
        if (item.cut) claimed.insert(item.cutMd5);
    std::uint64_t files = 0, bytes = 0;
    for (Item* item : storeOrder_) {
        if (item->cut || item->storeWork || item->read.md5.empty()) continue;
        if (state_.stored.contains(item->read.md5) || !claimed.insert(item->read.md5).second) continue;
        if (options_.dryRun) {
            releaseIndexPending_ = true;
            continue;
        }
        item->storeWork = true;
        ++files;
        bytes += item->file->stamp.size;
    }
    countWork(files, bytes);
}

ReadTap TreePublish::storeTap(Item& item, std::optional<StoreCutter>& cutter) {
    if (!item.storeWork || item.cut || !spool_) return {};
    cutter.emplace(
        options_.storeSizes, [this](const std::string& sha256) { return knownChunks_.contains(sha256); }, *spool_);
    return [&cutter](const char* data, std::size_t size) { cutter->add(data, size); };
}

void TreePublish::storeRead(Item& item) {
    std::optional<StoreCutter> cutter;
    const ReadTap tap = storeTap(item, cutter);
    const ReadFile read = digestFile(item.file->path, item.file->relative, bytesRead(), tap);
    if (cutter) {
        item.cut = cutter->finish();
        item.cutMd5 = read.md5;
    }
    if (item.need == Item::Need::Keep && read.md5 != item.read.md5)
        throw PublishError("'" + item.file->relative +
                           "' does not hold what the last publish read, though it looks the same; publish again "
                           "with --rehash");
    if (item.need != Item::Need::Keep) item.read = read;
    fileDone();
}

void TreePublish::assembleStore() {
    if (!spool_) return;
    PackAssembler packer(*writer_, options_.storePackSize);
    // Chunks placed by this run: their pack is named once it is closed.
    std::unordered_map<std::string, std::pair<std::size_t, PublishState::StoredChunk>> placed;
    std::vector<std::string> recorded;
    std::string bytes;
    for (Item* item : storeOrder_) {
        if (!item->cut) continue;
        CutFile cut = std::move(*item->cut);
        item->cut.reset();
        if (state_.stored.contains(item->cutMd5)) continue;
        PublishState::Stored stored;
        stored.size = cut.size;
        stored.oneChunk = cut.oneChunk;
        for (const CutChunk& chunk : cut.chunks) {
            if (auto known = knownChunks_.find(chunk.sha256); known != knownChunks_.end()) {
                stored.chunks.push_back(known->second);
                continue;
            }
            if (auto here = placed.find(chunk.sha256); here != placed.end()) {
                stored.chunks.push_back(here->second.second);
                continue;
            }
            if (!chunk.spooled) throw PublishError("a chunk of '" + item->file->relative + "' was never compressed");
            bytes.resize(chunk.packed);
            spool_->read(chunk.place, bytes.data(), bytes.size());
            const auto at = packer.append(bytes);
            PublishState::StoredChunk where{chunk.sha256, chunk.length, {}, at.offset, chunk.packed};
            placed.emplace(chunk.sha256, std::pair(at.pack, where));
            stored.chunks.push_back(std::move(where));
        }
        state_.stored[item->cutMd5] = std::move(stored);
        recorded.push_back(item->cutMd5);
        ++report_.storedFiles;
        if (!options_.archives) change("store " + item->file->relative + (item->before ? " (changed)" : " (new)"));
    }
    newPacks_ = packer.finish();
    for (const auto& md5 : recorded)
        for (auto& chunk : state_.stored[md5].chunks)
            if (chunk.pack.empty()) chunk.pack = newPacks_.at(placed.at(chunk.sha256).first).sha256;
    spool_.reset();
}

void TreePublish::commitStore() {
    for (auto& pack : newPacks_) {
        const std::string path = packPath(pack.sha256);
        auto& known = state_.storePacks[pack.sha256];
        FileStamp stamp = known.size == pack.size ? known.stamp : FileStamp{};
        // The same bytes may be in place already (a run stopped before it
        // saved its state); a file of that name with other bytes is replaced.
        const Found found = chunkFile(path, pack.sha256, pack.size, stamp);
        if (found != Found::Intact) {
            if (found == Found::Changed) reportRewrite(path);
            writer_->commit(pack.staged, path);
            struct stat info {};
            stamp = ::lstat(treePath(path).c_str(), &info) == 0 ? stampOf(info) : FileStamp{};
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

void TreePublish::publishReleaseIndex() {
    const std::int64_t at = now();
    // What the live manifest named until this run is named now.
    for (auto& [md5, stored] : state_.stored)
        if (stored.release == state_.release) stored.named = at;
    if (auto live = state_.storeIndexes.find(state_.liveIndex); live != state_.storeIndexes.end())
        live->second.named = at;

    ReleaseIndex index;
    index.sizes = options_.storeSizes;
    index.archives = options_.archives;
    std::unordered_map<std::string, std::uint32_t> packNumbers;
    auto add = [&](const std::string& md5, const PublishState::Stored& stored) {
        StoredFile file;
        file.md5 = md5;
        file.size = stored.size;
        file.oneChunk = stored.oneChunk;
        for (const auto& chunk : stored.chunks) {
            auto [number, fresh] = packNumbers.emplace(chunk.pack, static_cast<std::uint32_t>(index.packs.size()));
            if (fresh) index.packs.push_back({chunk.pack, state_.storePacks.at(chunk.pack).size});
            file.chunks.push_back({stored.oneChunk ? std::string() : chunk.sha256, chunk.length, number->second,
                                   chunk.offset, chunk.packed});
        }
        index.files.push_back(std::move(file));
    };
    // Every listed content once, in the store's order; then the older
    // versions of large files the tree keeps, by the rules for archives, so
    // that a launcher knows the chunks of the version it has.
    std::unordered_set<std::string> current;
    bool complete = true;
    for (Item* item : storeOrder_) {
        if (!current.insert(item->read.md5).second) continue;
        auto stored = state_.stored.find(item->read.md5);
        if (stored == state_.stored.end()) {
            complete = false;  // a dry run, which stores nothing
            continue;
        }
        stored->second.release = release_;
        stored->second.named = at;
        add(stored->first, stored->second);
    }
    for (const auto& [md5, stored] : state_.stored) {
        if (current.contains(md5) || stored.oneChunk || stored.chunks.empty()) continue;
        if (stored.release + 2 < release_ && stored.named + options_.keepForSeconds <= at) continue;
        add(md5, stored);
    }
    if (!complete || releaseIndexPending_) {
        releaseIndexPending_ = true;
        change("write a new release index (" + plural(current.size(), "file", "files") + ")");
        return;
    }

    const std::string text = releaseIndexText(index);
    const std::string textSha256 = sha256Hex(text);
    std::string sha256;
    // The same index as before is known by its text, never compressed again.
    for (auto& [known, record] : state_.storeIndexes)
        if (record.textSha256 == textSha256 && record.textSize == text.size() &&
            chunkFile(indexPath(known), known, record.size, record.stamp) == Found::Intact) {
            sha256 = known;
            break;
        }
    if (sha256.empty()) {
        // What launchers would refuse is never signed.
        std::string problem;
        if (!parseReleaseIndex(text, problem)) throw PublishError("the release index came out wrong: " + problem);
        const std::string compressed = compressReleaseIndex(text);
        if (compressed.empty()) throw PublishError("cannot compress the release index");
        sha256 = sha256Hex(compressed);
        const std::string path = indexPath(sha256);
        auto& record = state_.storeIndexes[sha256];
        FileStamp stamp = record.size == compressed.size() ? record.stamp : FileStamp{};
        const Found found = chunkFile(path, sha256, compressed.size(), stamp);
        if (found != Found::Intact) {
            if (found == Found::Changed) reportRewrite(path);
            change("write " + path + " (release index of " + plural(index.files.size(), "file", "files") + ", " +
                   plural(compressed.size(), "byte", "bytes") + ")");
            if (writer_) {
                writer_->writeFile(path, compressed);
                struct stat info {};
                stamp = ::lstat(treePath(path).c_str(), &info) == 0 ? stampOf(info) : FileStamp{};
                chunkFilesChanged_.erase(path);
                chunkFilesIntact_[path] = stamp;
            }
        }
        record.size = compressed.size();
        record.textSize = text.size();
        record.textSha256 = textSha256;
        record.stamp = stamp;
    }
    auto& record = state_.storeIndexes[sha256];
    record.release = release_;
    record.named = at;
    record.packs.clear();
    for (const auto& pack : index.packs) record.packs.push_back(pack.sha256);
    releaseIndex_ = ReleaseIndexFile{sha256, record.size, record.textSize};
    report_.releaseIndex = indexPath(sha256);
}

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
        if (live || record.release + 2 >= release_ || until > at) {
            keptPacks.insert(record.packs.begin(), record.packs.end());
            ++index;
            continue;
        }
        const std::string path = indexPath(index->first);
        struct stat info {};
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
        if (!chunkedPacks.contains(pack->first) && ::lstat(treePath(path).c_str(), &info) == 0) {
            change("remove " + path + " (no kept release index names it)");
            ++report_.removed;
            if (writer_) writer_->remove(path);
        }
        pack = state_.storePacks.erase(pack);
    }
    // What lay in a pack gone is forgotten.
    for (auto stored = state_.stored.begin(); stored != state_.stored.end();) {
        const bool placed = std::all_of(stored->second.chunks.begin(), stored->second.chunks.end(),
                                        [&](const auto& chunk) { return state_.storePacks.contains(chunk.pack); });
        stored = placed ? std::next(stored) : state_.stored.erase(stored);
    }
    state_.liveIndex = releaseIndex_->sha256;
}

}  // namespace publisher
