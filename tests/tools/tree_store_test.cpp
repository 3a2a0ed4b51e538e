#include "net/sha256_digest.h"
#include "net/signed_statement.h"
#include "published/chunk_manifest.h"
#include "published/release_index.h"
#include "tests/support/store_tree.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/tree_fixture.h"
#include "tools/publisher/publish_error.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <set>

using namespace publisher;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A name in UTF-8: "data/über/名前.txt".
const std::string kUtf8Name =
    "data/\xC3\xBC"
    "ber/\xE5\x90\x8D\xE5\x89\x8D.txt";

// Small chunks, so that files of a few hundred KiB have many.
const ChunkSizes kSizes{1024, 4096, 16384};

// Text-like bytes: they compress, unlike noise.
std::string textBytes(std::size_t size, int seed) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += "row " + std::to_string((i * 7 + seed) % 113) + " of a table\n";
    text.resize(size);
    return text;
}

// The bytes changed in three places, apart from each other.
std::string scattered(std::string bytes) {
    for (std::size_t at : {bytes.size() / 5, bytes.size() / 2, bytes.size() - bytes.size() / 7}) bytes[at] ^= 0x55;
    return bytes;
}

class TreeStore : public TreeFixture {
protected:
    TreeStore() {
        put("Kelvo.exe", "MZ client");
        put("data/Resource/ui.zip", "PK resource archive");
        put("empty.txt", "");
        put(kUtf8Name, "a name in UTF-8");
        put("data/big.bin", big);
        put("data/text.bin", textBytes(40000, 1));
        put("data/same.bin", "the same content under two names");
        put("other/same.bin", "the same content under two names");
    }
    TreeOptions options() {
        TreeOptions o = TreeFixture::options();
        o.unpacked = {"Kelvo.exe"};
        o.storeSizes = kSizes;
        return o;
    }
    PublishReport publish() { return TreeFixture::publish(options()); }
    PublishReport publish(TreeOptions o) { return TreeFixture::publish(std::move(o)); }

    // The index the signed chunk manifest names, its packs checked whole.
    ReleaseIndex index() const {
        const std::string manifest = readFile(tree() + "chunks.dat");
        auto reading =
            readSignedStatement(readFile(tree() + "chunks.dat.sig"), listKey.publicKeyBase64(), StatementRole::Chunks);
        EXPECT_TRUE(reading.statement && reading.statement->sha256 == sha256Hex(manifest)) << reading.problem;
        std::string problem;
        auto read = readStoreIndex(tree(), problem);
        EXPECT_TRUE(read) << problem;
        if (!read) return {};
        EXPECT_EQ(storePackProblem(tree(), *read), "");
        return *read;
    }
    // Each listed name and the MD5 the list gives it.
    std::map<std::string, std::string> listed() const {
        std::map<std::string, std::string> files;
        for (const auto& line : listLines()) {
            const auto bar = line.find('|');
            files[line.substr(0, bar)] = line.substr(bar + 1, 32);
        }
        return files;
    }
    // Every listed file assembles from the store alone as the game folder has it.
    void expectEveryFileAssembles() const {
        const ReleaseIndex read = index();
        for (const auto& [name, md5] : listed()) {
            std::string relative = name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            std::string problem;
            const auto bytes = assembleFromStore(tree(), read, md5, problem);
            EXPECT_TRUE(bytes) << name << ": " << problem;
            if (bytes) {
                EXPECT_TRUE(*bytes == readFile(game() + relative)) << name;
            }
        }
    }
    const StoredFile* entry(const ReleaseIndex& read, const std::string& bytes) const {
        for (const auto& file : read.files)
            if (file.md5 == md5Of(bytes)) return &file;
        return nullptr;
    }
    // The chunks a launcher holding `from` lacks for `to`, and their packed bytes.
    static std::pair<std::size_t, std::uint64_t> missing(const StoredFile& from, const StoredFile& to) {
        std::set<std::string> held;
        for (const auto& chunk : from.chunks) held.insert(chunk.sha256);
        std::pair<std::size_t, std::uint64_t> lacking{0, 0};
        for (const auto& chunk : to.chunks)
            if (!held.contains(chunk.sha256)) {
                ++lacking.first;
                lacking.second += chunk.packLength;
            }
        return lacking;
    }
    // Where each chunk of the file lies, its pack by name.
    static std::vector<std::tuple<std::string, std::uint64_t, std::string, std::uint64_t>> placed(
        const ReleaseIndex& read, const StoredFile& file) {
        std::vector<std::tuple<std::string, std::uint64_t, std::string, std::uint64_t>> chunks;
        for (const auto& chunk : file.chunks)
            chunks.emplace_back(chunk.sha256, chunk.length, read.packs.at(chunk.pack).sha256, chunk.packOffset);
        return chunks;
    }
    // The packs hold nothing but the distinct ranges the index names, and
    // one chunk lies in one range: each was written once.
    static void expectEachChunkOnce(const ReleaseIndex& read) {
        std::set<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> ranges;
        std::map<std::string, std::tuple<std::uint32_t, std::uint64_t>> where;
        for (const auto& file : read.files)
            for (const auto& chunk : file.chunks) {
                ranges.insert({chunk.pack, chunk.packOffset, chunk.packLength});
                if (chunk.sha256.empty()) continue;
                auto [at, fresh] = where.emplace(chunk.sha256, std::tuple(chunk.pack, chunk.packOffset));
                EXPECT_EQ(at->second, std::tuple(chunk.pack, chunk.packOffset)) << chunk.sha256;
            }
        std::uint64_t named = 0, packs = 0;
        for (const auto& [pack, offset, length] : ranges) named += length;
        for (const auto& pack : read.packs) packs += pack.size;
        EXPECT_EQ(named, packs);
    }

    std::string big = noiseBytes(200 * 1024, 3);
};

}  // namespace

// Every kind of listed file is in the store, and a launcher builds each
// from the packs alone: cut as content_chunks.h says, every chunk once.
TEST_F(TreeStore, EveryListedFileAssemblesFromThePacksByteForByte) {
    PublishReport report = publish();
    expectEveryFileAssembles();
    const ReleaseIndex read = index();
    ReleaseIndexFile named;
    std::string problem;
    ASSERT_TRUE(readStoreIndex(tree(), problem, &named));
    EXPECT_EQ(report.releaseIndex, named.path());
    EXPECT_TRUE(read.archives);
    EXPECT_EQ(read.sizes, kSizes);
    // One entry per content: the two files of the same bytes share one.
    EXPECT_EQ(read.files.size(), listed().size() - 1);

    const StoredFile* empty = entry(read, "");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->oneChunk);
    EXPECT_THAT(empty->chunks, IsEmpty());
    const StoredFile* small = entry(read, "MZ client");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->oneChunk);
    EXPECT_EQ(small->chunks.at(0).sha256, "");

    // The large file's chunks are its content-defined cut.
    const StoredFile* large = entry(read, big);
    ASSERT_TRUE(large);
    std::vector<std::uint64_t> cut;
    for (std::size_t at = 0; at < big.size();) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(big.data());
        cut.push_back(nextChunkLength(bytes + at, big.size() - at, kSizes));
        at += cut.back();
    }
    std::vector<std::uint64_t> lengths;
    for (const auto& chunk : large->chunks) lengths.push_back(chunk.length);
    EXPECT_EQ(lengths, cut);
    EXPECT_GT(lengths.size(), 10u);

    expectEachChunkOnce(read);
    std::uint64_t packs = 0;
    for (const auto& pack : read.packs) packs += pack.size;
    EXPECT_EQ(report.storedBytes, packs);
    EXPECT_EQ(report.storedPacks, read.packs.size());
    // A text-like file is stored compressed.
    const StoredFile* text = entry(read, textBytes(40000, 1));
    ASSERT_TRUE(text);
    std::uint64_t packedText = 0;
    for (const auto& chunk : text->chunks) packedText += chunk.packLength;
    EXPECT_LT(packedText, 40000u / 4);
}

// Chunks shared by two files, or found in a pack an earlier release wrote,
// are referenced and never written again.
TEST_F(TreeStore, AChunkTheStoreHoldsIsReferencedNeverWrittenAgain) {
    const std::string longer = big + noiseBytes(30000, 9);
    put("data/longer.bin", longer);
    publish();
    ReleaseIndex read = index();
    const StoredFile* first = entry(read, big);
    const StoredFile* second = entry(read, longer);
    ASSERT_TRUE(first && second);
    const std::size_t shared = second->chunks.size() - missing(*first, *second).first;
    EXPECT_GE(shared + 2, first->chunks.size()) << "the longer file shares all but the end of the other";
    expectEachChunkOnce(read);

    // A file that takes the content of another published before: no new pack.
    put("data/copy.bin", longer);
    clock += 60;
    PublishReport again = publish();
    EXPECT_EQ(again.storedPacks, 0u);
    EXPECT_EQ(again.storedFiles, 0u);
    EXPECT_TRUE(again.listWritten);
    expectEveryFileAssembles();
}

// A republish writes only the chunks that are new: one small file's, or a
// large file's few that an edit touched; the launcher holding the old
// version finds its chunks in the new index too.
TEST_F(TreeStore, ARepublishWritesOnlyTheChunksThatChanged) {
    publish();
    const ReleaseIndex before = index();

    put(kUtf8Name, "a name in UTF-8, edited");
    clock += 60;
    PublishReport small = publish();
    ReleaseIndex read = index();
    const StoredFile* edited = entry(read, "a name in UTF-8, edited");
    ASSERT_TRUE(edited);
    EXPECT_EQ(small.storedFiles, 1u);
    EXPECT_EQ(small.storedPacks, 1u);
    EXPECT_EQ(small.storedBytes, edited->chunks.at(0).packLength);
    EXPECT_LT(small.storedBytes, 100u);
    expectEveryFileAssembles();

    const std::string changed = scattered(big);
    put("data/big.bin", changed);
    clock += 60;
    PublishReport large = publish();
    read = index();
    const StoredFile* was = entry(read, big);
    const StoredFile* now = entry(read, changed);
    ASSERT_TRUE(was) << "the version a launcher holds stays in the index";
    ASSERT_TRUE(now);
    EXPECT_EQ(placed(read, *was), placed(before, *entry(before, big))) << "its chunks where they were";
    const auto [lacking, bytes] = missing(*was, *now);
    EXPECT_GE(lacking, 3u);
    EXPECT_LE(lacking, 6u);
    EXPECT_EQ(large.storedBytes, bytes);
    EXPECT_LT(large.storedBytes, big.size() / 5);
    expectEveryFileAssembles();
}

// Nothing changed: nothing is read but stamps, nothing written, and the
// manifest names the same index; with the state lost, the store is read
// back from the tree and still nothing is written.
TEST_F(TreeStore, AnUnchangedRepublishWritesNothing) {
    PublishReport first = publish();
    const auto published = look();
    for (bool stateLost : {false, true}) {
        SCOPED_TRACE(stateLost ? "state lost" : "state kept");
        if (stateLost) fs::remove(statePath());
        clock += 60;
        PublishProgress progress;
        PublishReport again = publishTree(options(), &progress);
        EXPECT_THAT(again.changes, IsEmpty());
        EXPECT_EQ(again.releaseIndex, first.releaseIndex);
        EXPECT_EQ(look(), published);
        if (!stateLost) {
            EXPECT_EQ(progress.bytesTotal.load(), 0u);
        }
    }
    // And the state rebuilt from the tree serves the next change as the kept one would.
    put("data/text.bin", textBytes(40000, 2));
    clock += 60;
    PublishReport changed = publish();
    EXPECT_EQ(changed.storedFiles, 1u);
    EXPECT_EQ(changed.storedPacks, 1u);
    expectEveryFileAssembles();
}

// The files of one folder lie together in the packs, whatever the list's
// order, and a pack is closed once it reaches its size.
TEST_F(TreeStore, AFolderLiesTogetherAndPacksCloseAtTheirSize) {
    put("data/a/x.bin", noiseBytes(3000, 11));
    put("data/a/sub/y.bin", noiseBytes(3000, 12));
    put("data/a/z.bin", noiseBytes(3000, 13));
    TreeOptions o = options();
    o.storePackSize = 8 * 1024;
    publish(o);
    const ReleaseIndex read = index();
    ASSERT_GT(read.packs.size(), 3u);
    for (std::size_t p = 0; p + 1 < read.packs.size(); ++p) EXPECT_GE(read.packs[p].size, o.storePackSize);
    auto place = [&](const std::string& bytes) {
        const StoredFile* file = entry(read, bytes);
        return file ? std::pair(file->chunks.at(0).pack, file->chunks.at(0).packOffset)
                    : std::pair<std::uint32_t, std::uint64_t>{};
    };
    // In the list "data/a/sub/y.bin" comes between the other two.
    EXPECT_LT(place(noiseBytes(3000, 11)), place(noiseBytes(3000, 13)));
    EXPECT_LT(place(noiseBytes(3000, 13)), place(noiseBytes(3000, 12)));
    expectEveryFileAssembles();
}

// Without archives game1/ holds nothing new and large files get no packs
// of their own; the list is the one archives would have, and the index
// says launchers must use the store. What game1/ held goes in its time.
TEST_F(TreeStore, WithoutArchivesTheStoreAloneHoldsTheFiles) {
    TreeOptions withArchives = options();
    withArchives.tree = dir / "with-archives/";
    withArchives.stateFile = dir / "with-archives-state/state";
    withArchives.chunkAbove = 64 * 1024;
    publish(withArchives);

    TreeOptions o = options();
    o.archives = false;
    o.chunkAbove = 64 * 1024;
    PublishReport report = publish(o);
    EXPECT_FALSE(fs::exists(tree() + "game1"));
    EXPECT_EQ(readFile(tree() + "filelist.dat"), readFile(withArchives.tree + "filelist.dat"));
    EXPECT_FALSE(index().archives);
    std::vector<std::string> problems;
    EXPECT_THAT(parseChunkManifest(readFile(tree() + "chunks.dat"), problems), IsEmpty());
    EXPECT_THAT(problems, IsEmpty());
    EXPECT_EQ(report.written, listed().size());  // into the store alone
    EXPECT_THAT(report.changes, Contains("store data/big.bin (new)"));
    expectEveryFileAssembles();

    // A tree published with archives, then without: they stay while the
    // live list or the two before it named them and for their time, then go.
    TreeOptions later = withArchives;
    later.archives = false;
    const std::string bigZip = withArchives.tree + "game1/data/big.bin.zip";
    for (const char* counter : {"1", "2"}) {
        put("counter.txt", counter);
        clock += 4 * 24 * 3600;
        publish(later);
        EXPECT_TRUE(fs::exists(bigZip)) << counter;
        EXPECT_THAT(parseChunkManifest(readFile(withArchives.tree + "chunks.dat"), problems), IsEmpty());
    }
    put("counter.txt", "3");
    clock += 4 * 24 * 3600;
    PublishReport last = publish(later);
    EXPECT_FALSE(fs::exists(bigZip));
    EXPECT_THAT(last.changes, Contains(HasSubstr("remove game1/data/big.bin.zip")));
    EXPECT_THAT(last.changes, Contains(HasSubstr(".idx (no list has named data\\big.bin")));
    for (const auto& [name, seen] : look()) EXPECT_NE(name.rfind("game1/", 0), 0u) << name;
}

// Whoever may write the tree cannot make the index name bytes that are not
// there: a pack changed or removed is left out, what it held written anew;
// a release index changed is written again.
TEST_F(TreeStore, AStoreFileChangedInTheTreeIsNeverReferenced) {
    struct Case {
        const char* what;
        bool pack;  // else the release index
        bool removed;
        bool stateLost;
    } cases[] = {
        {"a pack changed", true, false, false},
        {"a pack changed, the state lost", true, false, true},
        {"a pack removed", true, true, false},
        {"the release index changed", false, false, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("counter.txt", std::to_string(++round));  // a pack of the first publish and one of this round
        clock += 60;
        publish();
        const ReleaseIndex before = index();
        ReleaseIndexFile named;
        std::string problem;
        ASSERT_TRUE(readStoreIndex(tree(), problem, &named));
        const std::string path = c.pack ? before.packs.at(0).path() : named.path();
        if (c.stateLost) fs::remove(statePath());
        if (c.removed) {
            fs::remove(tree() + path);
        } else {
            std::string forged = readFile(tree() + path);
            forged[forged.size() / 2] ^= 1;  // the same size
            writeFile(tree() + path, forged);
        }
        clock += 60;
        PublishReport report = publish();
        expectEveryFileAssembles();  // every pack the new index names checked whole
        if (c.pack && !c.stateLost) {
            EXPECT_THAT(report.changes, Contains(HasSubstr("leave " + path + " out of the store")));
        }
        if (!c.pack) {
            EXPECT_THAT(report.changes, Contains("rewrite " + path + " (it changed in the tree since it was written)"));
        }
    }
}

// A large file replaced whole: its old version stays in the index, and its
// pack in the tree, by the rules for archives, then both go; the content
// published again later is written anew, never found in the pack gone.
TEST_F(TreeStore, AnOldVersionAndItsPackGoInTheirTime) {
    fs::remove_all(game());
    put("data/big.bin", big);
    TreeOptions o = options();
    o.unpacked.clear();
    publish(o);
    const std::string firstPack = index().packs.at(0).path();

    const std::string other = noiseBytes(200 * 1024, 4);
    put("data/big.bin", other);
    put("counter.txt", "0");
    clock += 60;
    publish(o);
    EXPECT_TRUE(entry(index(), big)) << "kept for launchers that hold it";

    // A week on, it leaves the index once three lists did not name it; its
    // pack stays while an index kept for launchers names it.
    clock += 8 * 24 * 3600;
    put("counter.txt", "1");
    publish(o);
    EXPECT_TRUE(entry(index(), big)) << "while one of the last three lists named it";
    put("counter.txt", "2");
    publish(o);
    EXPECT_FALSE(entry(index(), big));
    EXPECT_TRUE(fs::exists(tree() + firstPack));
    clock += 8 * 24 * 3600;
    put("counter.txt", "3");
    publish(o);
    EXPECT_TRUE(fs::exists(tree() + firstPack));
    put("counter.txt", "4");
    PublishReport gone = publish(o);
    EXPECT_FALSE(fs::exists(tree() + firstPack));
    EXPECT_THAT(gone.changes, Contains("remove " + firstPack + " (no kept release index names it)"));

    put("data/big.bin", big);
    clock += 60;
    PublishReport back = publish(o);
    EXPECT_EQ(back.storedFiles, 1u);
    expectEveryFileAssembles();
}

// A run stopped after its packs (and its release index, or its manifest)
// are in the tree, before it saved its state: the next run finds them as
// written, writes none of them again, and its index names only what is there.
TEST_F(TreeStore, ARunStoppedHalfWayIsCompletedByTheNext) {
    publish();
    for (const char* stopAt : {"chunks.dat", "filelist.dat"}) {
        SCOPED_TRACE(std::string("stopped at ") + stopAt);
        put("data/text.bin", textBytes(40000, static_cast<int>(std::string(stopAt).size())));
        put("data/big.bin", scattered(readFile(game() + "data/big.bin")));
        clock += 60;
        TreeOptions stopped = options();
        std::vector<std::string> written;
        stopped.onCommit = [&](const std::string& name) {
            if (name == stopAt) throw PublishError("stopped");
            written.push_back(name);
        };
        EXPECT_THROW(publish(stopped), PublishError);
        const auto left = look();

        clock += 60;
        PublishReport next = publish();
        for (const auto& name : written)
            if (name.rfind("chunks/", 0) == 0) {
                EXPECT_EQ(look()[name], left.at(name)) << name << " is kept as written";
                EXPECT_THAT(next.changes, Not(Contains(HasSubstr("write " + name)))) << name;
            }
        expectEveryFileAssembles();
    }
}
