#include "net/sha256_digest.h"
#include "net/signed_statement.h"
#include "published/chunk_index.h"
#include "published/chunk_manifest.h"
#include "tests/support/store_tree.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/tree_fixture.h"

#include <gmock/gmock.h>
#include <zstd.h>

#include <filesystem>
#include <set>
#include <sstream>

using namespace publisher;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Small chunks, so that files of a few MiB have many.
const ChunkSizes kSizes{4 * 1024, 16 * 1024, 64 * 1024};

// A large file whose edits leave most of its chunks as they were.
std::string bigFile(std::uint64_t seed) { return noiseBytes(3 << 20, seed); }

class TreeChunks : public TreeFixture {
protected:
    TreeChunks() {
        put("data/big.bin", big);
        put("data/small.bin", "small");
    }
    TreeOptions options() {
        TreeOptions o = TreeFixture::options();
        o.chunkAbove = 1 << 20;
        o.chunkSizes = kSizes;
        return o;
    }
    PublishReport publish() { return TreeFixture::publish(options()); }

    // The manifest's lines, once its statement verifies with the list key for
    // this very text.
    std::vector<ChunkedFile> manifest() const {
        const std::string text = readFile(tree() + "chunks.dat");
        auto reading =
            readSignedStatement(readFile(tree() + "chunks.dat.sig"), listKey.publicKeyBase64(), StatementRole::Chunks);
        EXPECT_TRUE(reading.statement) << reading.problem;
        if (!reading.statement) return {};
        EXPECT_EQ(reading.statement->sha256, sha256Hex(text));
        EXPECT_EQ(reading.statement->size, text.size());
        std::vector<std::string> problems;
        auto lines = parseChunkManifest(text, problems);
        EXPECT_THAT(problems, IsEmpty());
        return lines;
    }
    // The file a line's index and pack make, as a launcher assembles it.
    std::string assemble(const ChunkedFile& line) const {
        const std::string indexText = readFile(tree() + line.indexPath());
        const std::string pack = readFile(tree() + line.packPath());
        EXPECT_EQ(sha256Hex(indexText), line.indexSha256);
        EXPECT_EQ(indexText.size(), line.indexSize);
        EXPECT_EQ(sha256Hex(pack), line.packSha256);
        std::string problem;
        auto index = parseChunkIndex(indexText, problem, kSizes);
        if (!index) return "index refused: " + problem;
        EXPECT_EQ(index->packSize, pack.size());
        EXPECT_GT(index->chunks.size(), 20u);
        std::string file;
        for (const auto& chunk : index->chunks) {
            std::string bytes(chunk.length, '\0');
            const std::size_t got =
                ZSTD_decompress(bytes.data(), bytes.size(), pack.data() + chunk.packOffset, chunk.packLength);
            if (got != chunk.length || sha256Hex(bytes) != chunk.sha256)
                return "chunk at " + std::to_string(file.size());
            file += bytes;
        }
        return file;
    }
    // What the tree holds in "chunks/" for large files: all but the chunk
    // store's release indexes and the packs they name.
    std::vector<std::string> chunkFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(tree() + "chunks")) return names;
        std::set<std::string> store;
        for (const auto& entry : fs::directory_iterator(tree() + "chunks")) {
            if (entry.path().extension() != ".files") continue;
            std::string problem;
            const auto index = readIndexFile(entry.path(), problem);
            EXPECT_TRUE(index) << problem;
            store.insert("chunks/" + entry.path().filename().string());
            if (index)
                for (const auto& pack : index->packs) store.insert(pack.path());
        }
        for (const auto& entry : fs::directory_iterator(tree() + "chunks")) {
            const std::string name = "chunks/" + entry.path().filename().string();
            if (!store.contains(name)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string big = bigFile(1);
};

}  // namespace

// Launchers that know nothing of chunks see the tree they saw before; the
// others find every large file's chunks, signed, that make the file.
TEST_F(TreeChunks, ALargeFileGetsAPackAndAnIndexListedInASignedManifest) {
    TreeOptions dry = options();
    dry.dryRun = true;
    PublishReport planned = TreeFixture::publish(dry);
    EXPECT_THAT(planned.changes, Contains("pack chunks for data\\big.bin"));
    EXPECT_THAT(planned.changes, Contains("write chunks.dat (the release index, 1 file version)"));
    EXPECT_FALSE(fs::exists(tree()));

    std::vector<std::string> order;
    TreeOptions o = options();
    o.onCommit = [&order](const std::string& name) { order.push_back(name); };
    PublishProgress progress;
    PublishReport report = publishTree(o, &progress);

    const auto lines = manifest();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "data\\big.bin");
    EXPECT_EQ(lines[0].md5, md5Of(big));
    EXPECT_TRUE(assemble(lines[0]) == big);
    EXPECT_THAT(chunkFiles(), ::testing::UnorderedElementsAre(lines[0].indexPath(), lines[0].packPath()));
    // The list and its archives are as without chunks.
    EXPECT_EQ(lineOf("data\\big.bin"),
              "data\\big.bin|" + md5Of(big) + "|" + std::to_string(big.size()) + "[data/big.bin.zip]");
    EXPECT_THAT(report.changes,
                Contains("pack chunks for data\\big.bin -> " + lines[0].packPath() + ", " + lines[0].indexPath()));

    // Chunk files and the store's before the manifest, the manifest before the list.
    EXPECT_THAT(order,
                ElementsAre("game1/data/big.bin.zip", "game1/data/small.bin.zip", lines[0].packPath(),
                            lines[0].indexPath(), MatchesRegex("chunks/[0-9a-f]{64}\\.pack"),
                            MatchesRegex("chunks/[0-9a-f]{64}\\.files"), "chunks.dat", "chunks.dat.sig", "filelist.dat",
                            "filelist.dat.sig", "update/game_version.dat", "update/is_update.dat"));
    auto statement =
        readSignedStatement(readFile(tree() + "chunks.dat.sig"), listKey.publicKeyBase64(), StatementRole::Chunks);
    ASSERT_TRUE(statement.statement);
    EXPECT_EQ(statement.statement->version, "1.0");
    EXPECT_EQ(statement.statement->issued, clock);
    EXPECT_EQ(statement.statement->expires, clock + 30 * 24 * 3600);

    // The bar counts the chunk pass: both reads of the large file.
    EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load());
    EXPECT_EQ(progress.bytesTotal.load(), 2 * big.size() + 5);
}

// Nothing is made again for an unchanged folder, whether the publisher kept
// its state or lost it (then it reads the chunk files it signed against
// their names), and an older version stays listed. The large file is served
// as it is, whose name a lost state cannot mistake.
TEST_F(TreeChunks, AnUnchangedFolderRewritesNothing) {
    TreeOptions o = options();
    o.unpacked = {"data/big.bin"};
    TreeFixture::publish(o);
    put("data/big.bin", bigFile(2));
    TreeFixture::publish(o);
    const auto lines = manifest();
    ASSERT_EQ(lines.size(), 2u);
    const auto published = look();
    for (bool stateLost : {false, true}) {
        SCOPED_TRACE(stateLost ? "state lost" : "state kept");
        if (stateLost) fs::remove(statePath());
        clock += 60;
        PublishReport again = TreeFixture::publish(o);
        EXPECT_THAT(again.changes, IsEmpty());
        EXPECT_EQ(look(), published);
        EXPECT_EQ(manifest(), lines);
    }
}

// A launcher that read the older list finds its file's chunks in the new
// manifest, until the older version's files go with the rules for archives.
TEST_F(TreeChunks, AChangedLargeFileGetsANewPackAndTheOldOneStaysForItsTime) {
    publish();
    const ChunkedFile first = manifest().at(0);

    std::string edited = big;
    edited.replace(1 << 20, 100, std::string(100, 'x'));
    put("data/big.bin", edited);
    clock += 60;
    PublishReport second = publish();
    auto lines = manifest();
    ASSERT_EQ(lines.size(), 2u);
    const ChunkedFile changed = lines[0].md5 == md5Of(edited) ? lines[0] : lines[1];
    EXPECT_THAT(lines, Contains(first));
    EXPECT_EQ(changed.md5, md5Of(edited));
    EXPECT_TRUE(assemble(changed) == edited);
    EXPECT_TRUE(assemble(first) == big);
    EXPECT_THAT(second.changes,
                Contains("pack chunks for data\\big.bin -> " + changed.packPath() + ", " + changed.indexPath()));
    EXPECT_THAT(second.changes, Contains(HasSubstr("sign chunks.dat.sig (game 1.0, issued ")));

    // Three lists and a week later, the first version's line and files go.
    clock += 8 * 24 * 3600;
    put("data/small.bin", "small 2");
    publish();
    EXPECT_EQ(manifest().size(), 2u) << "kept while one of the last three lists named it";
    put("data/small.bin", "small 3");
    PublishReport last = publish();
    EXPECT_THAT(manifest(), ElementsAre(changed));
    EXPECT_THAT(chunkFiles(), ::testing::UnorderedElementsAre(changed.indexPath(), changed.packPath()));
    EXPECT_THAT(last.changes, Contains(HasSubstr("remove " + first.packPath() + " (no list has named data\\big.bin")));
    EXPECT_THAT(last.changes, Contains("write chunks.dat (the release index, 1 file version)"));
}

// Turned off, no chunk file is made, and those made before stay listed
// while they are kept; with none left, the manifest names the chunk store
// alone.
TEST_F(TreeChunks, TurnedOffNoneAreMadeAndTheOldOnesGoInTheirTime) {
    TreeOptions off = options();
    off.chunkAbove = 0;
    TreeFixture::publish(off);
    EXPECT_THAT(manifest(), IsEmpty());
    EXPECT_THAT(chunkFiles(), IsEmpty());

    publish();
    ASSERT_EQ(manifest().size(), 1u);
    clock += 60;
    PublishReport kept = TreeFixture::publish(off);
    EXPECT_THAT(kept.changes, IsEmpty());
    put("data/small.bin", "1");
    TreeFixture::publish(off);
    EXPECT_EQ(manifest().size(), 1u);

    clock += 8 * 24 * 3600;
    for (const char* counter : {"2", "3"}) {
        put("data/small.bin", counter);
        TreeFixture::publish(off);
    }
    EXPECT_THAT(manifest(), IsEmpty());
    EXPECT_TRUE(releaseIndexOf(readFile(tree() + "chunks.dat")));
    EXPECT_THAT(chunkFiles(), IsEmpty());
}

// Whoever may write the tree cannot choose what the manifest signs: a chunk
// file changed or removed there is made again from the game file; one of an
// older version, which cannot be, leaves the manifest.
TEST_F(TreeChunks, AChunkFileChangedInTheTreeIsWrittenAgainNeverSignedAsFound) {
    publish();
    const ChunkedFile line = manifest().at(0);
    const std::string pack = readFile(tree() + line.packPath());
    const std::string index = readFile(tree() + line.indexPath());
    struct Case {
        const char* what;
        std::string path;
        bool removed;
        bool stateLost;
    } cases[] = {
        {"the pack changed", line.packPath(), false, false},
        {"the index changed", line.indexPath(), false, false},
        {"the pack changed, the state lost", line.packPath(), false, true},
        {"the index removed", line.indexPath(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stateLost) fs::remove(statePath());
        if (c.removed) {
            fs::remove(tree() + c.path);
        } else {
            std::string forged = readFile(tree() + c.path);
            forged[forged.size() / 2] ^= 1;  // the same size
            writeFile(tree() + c.path, forged);
        }
        clock += 60;
        PublishReport report = publish();
        EXPECT_TRUE(readFile(tree() + line.packPath()) == pack);
        EXPECT_TRUE(readFile(tree() + line.indexPath()) == index);
        EXPECT_THAT(manifest(), ElementsAre(line));
        if (!c.removed) {
            EXPECT_THAT(report.changes,
                        Contains("rewrite " + c.path + " (it changed in the tree since it was written)"));
        }
        EXPECT_THAT(report.changes, Contains("pack chunks for data\\big.bin -> " + c.path));
    }

    // An older version's pack changed: its line and files go at once.
    put("data/big.bin", bigFile(2));
    clock += 60;
    publish();
    ASSERT_EQ(manifest().size(), 2u);
    std::string forged = pack;
    forged[10] ^= 1;
    writeFile(tree() + line.packPath(), forged);
    clock += 60;
    PublishReport report = publish();
    ASSERT_EQ(manifest().size(), 1u);
    EXPECT_EQ(manifest()[0].md5, md5Of(bigFile(2)));
    EXPECT_FALSE(fs::exists(tree() + line.packPath()));
    EXPECT_FALSE(fs::exists(tree() + line.indexPath()));
    EXPECT_THAT(report.changes,
                Contains(HasSubstr("remove " + line.packPath() + " (the chunk files of data\\big.bin")));
}

// A tree published before chunks, with the state that version kept, gains
// the chunk files of its large files without any game file written again;
// its chunk store, which that state does not know, is read from the tree.
TEST_F(TreeChunks, AStateOfTheVersionBeforeChunksIsRead) {
    TreeOptions before = options();
    before.chunkAbove = 0;
    TreeFixture::publish(before);
    const auto published = look();
    std::istringstream in(readFile(statePath()));
    std::string older;
    for (std::string line; std::getline(in, line);) {
        if (line == "halvory-publish state 5") line = "halvory-publish state 3";
        if (line.rfind("chunks-issued\t", 0) == 0 || line.rfind("store", 0) == 0) continue;
        older += line + "\n";
    }
    writeFile(statePath(), older);

    clock += 60;
    PublishReport report = publish();
    const auto lines = manifest();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(report.changes,
                ElementsAre("pack chunks for data\\big.bin -> " + lines[0].packPath() + ", " + lines[0].indexPath(),
                            "write chunks.dat (the release index, 1 file version)",
                            "sign chunks.dat.sig (game 1.0, issued " + formatIssueTime(clock) + ")"));
    EXPECT_EQ(report.written, 0u);
    auto now = look();
    for (const auto& [name, seen] : published)
        if (name.rfind("chunks.dat", 0) != 0) {
            EXPECT_EQ(now[name], seen) << name;
        }
}
