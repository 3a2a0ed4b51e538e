#include "net/sha256_digest.h"
#include "published/chunk_manifest.h"
#include "published/content_chunks.h"
#include "published/release_index.h"
#include "published/statement_text.h"
#include "tests/support/eventually.h"
#include "tests/support/md5_hex.h"
#include "tests/update/update_run_fixture.h"

#include <zstd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using operator_server::Fault;

// Small packs, so that a release spreads over several of them.
constexpr std::uint64_t kPackLimit = 3 * 1024 * 1024;

// The chunk store of a release, made as a publisher makes it: each listed
// content once, cut and compressed chunk by chunk, packed in list order,
// a chunk already packed never packed again.
struct OfferedStore {
    ReleaseIndex index;
    std::map<std::string, std::string> packs;  // tree path -> bytes
    std::string indexFile;                     // compressed
    ReleaseIndexFile line;
};

struct StoreInstallFixture : UpdateRunFixture {
    OfferedStore offered;

    static std::string slashed(std::string name) {
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    }
    std::string listedBytes(const std::string& name) const { return readFile(source / slashed(name)); }

    static std::string compressed(std::string_view chunk) {
        std::string out(ZSTD_compressBound(chunk.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), chunk.data(), chunk.size(), 3));
        return out;
    }

    // The store of the files published now; spoil may change the index
    // before it is written out.
    void offerStore(const std::function<void(ReleaseIndex&)>& spoil = {}) {
        for (const auto& [path, bytes] : offered.packs) server.removeFile("/" + path);
        offered = {};
        ReleaseIndex& index = offered.index;
        index.sizes = kStoreChunkSizes;
        std::map<std::string, StoreChunk> packed;  // by SHA-256
        std::vector<std::string> packBytes(1);
        std::set<std::string> seen;
        for (const auto& file : published) {
            const std::string md5 = lowerAscii(file.md5);
            if (!seen.insert(md5).second) continue;
            const std::string bytes = listedBytes(file.name);
            StoredFile stored{md5, bytes.size(), !bytes.empty() && bytes.size() <= index.sizes.largest, {}};
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t length =
                    stored.oneChunk ? bytes.size()
                                    : nextChunkLength(reinterpret_cast<const std::uint8_t*>(bytes.data() + at),
                                                      bytes.size() - at, index.sizes);
                const std::string_view chunk(bytes.data() + at, length);
                const std::string sha = sha256Hex(chunk);
                auto [found, added] = packed.try_emplace(sha);
                if (added) {
                    if (packBytes.back().size() > kPackLimit) packBytes.emplace_back();
                    const std::string packedChunk = compressed(chunk);
                    found->second = {sha, length, static_cast<std::uint32_t>(packBytes.size() - 1),
                                     packBytes.back().size(), packedChunk.size()};
                    packBytes.back() += packedChunk;
                }
                StoreChunk entry = found->second;
                if (stored.oneChunk) entry.sha256.clear();
                stored.chunks.push_back(entry);
                at += length;
            }
            index.files.push_back(std::move(stored));
        }
        for (const auto& bytes : packBytes) {
            index.packs.push_back({sha256Hex(bytes), bytes.size()});
            offered.packs[index.packs.back().path()] = bytes;
        }
        if (spoil) spoil(index);
        const std::string text = releaseIndexText(index);
        offered.indexFile = compressReleaseIndex(text);
        offered.line = {sha256Hex(offered.indexFile), offered.indexFile.size(), text.size()};
        for (const auto& [path, bytes] : offered.packs) server.setFile("/" + path, bytes);
        server.setFile("/" + offered.line.path(), offered.indexFile);
        setManifest(chunkManifestText({}, offered.line));
    }

    void republish() { published = server.publishGame(source.path(), {{"Kelvo.exe"}}); }

    std::vector<std::string> gameFilesAsked() const {
        std::vector<std::string> asked;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.path.starts_with("/game1/")) asked.push_back(request.path);
        return asked;
    }

    std::uint64_t packBytesAsked() const {
        std::uint64_t bytes = 0;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.path.starts_with("/chunks/") && request.path.ends_with(".pack"))
                bytes +=
                    ByteRange::parse(request.range.substr(request.range.find('=') + 1)).value_or(ByteRange{}).length();
        return bytes;
    }

    std::size_t packRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.method == "GET" && request.path.ends_with(".pack");
        return count;
    }

    void expectNoPartialFiles() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
};

class StoreInstall : public StoreInstallFixture {
    void writeSourceGame() override {
        UpdateRunFixture::writeSourceGame();
        writeFile(source / "data/Ünïcødé/名前.txt", "a name in UTF-8");
        writeFile(source / "data/copy/small-again.bin", "small file");  // the same content twice
        for (int i = 0; i < 40; ++i)
            writeFile(source / ("data/many/f" + std::to_string(i) + ".bin"), pattern(3000 + 97 * i, 100 + i));
    }
};

// A first install from the store alone: no archive, no file as it is, the
// folder byte for byte the published one, in few ranges of the packs.
TEST_F(StoreInstall, AFirstInstallFromChunksAloneEqualsThePublishedFolder) {
    offerStore();
    const UpdateOutcome outcome = runOnce();
    ASSERT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    EXPECT_TRUE(std::filesystem::exists(game() + "data/Resource/ui/theme.json"))
        << "the resource archive is unpacked where it lies";
    EXPECT_EQ(gameFilesAsked(), std::vector<std::string>{});
    // Every chunk once, however many files hold it.
    std::uint64_t packed = 0;
    for (const auto& [path, bytes] : offered.packs) packed += bytes.size();
    EXPECT_EQ(packBytesAsked(), packed);
    EXPECT_LE(packRequests(), packed / (1024 * 1024) + 2 * offered.packs.size());
    EXPECT_NE(logText().find("are assembled from its chunks"), std::string::npos);
    expectNoPartialFiles();
    // A second start finds everything in place and asks for nothing.
    server.clearRequests();
    state.progress.checkMode = CheckMode::Check;
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    EXPECT_EQ(packRequests(), 0U);
}

// Whatever the index says, the file installed is the listed one: a file
// assembled wrong gets its archive, said once; the others stay from chunks.
TEST_F(StoreInstall, HostileChunkTablesNeverInstallWrongBytes) {
    auto fileOf = [](ReleaseIndex& index, std::size_t size) -> StoredFile& {
        return *std::find_if(index.files.begin(), index.files.end(),
                             [&](const StoredFile& file) { return file.size == size; });
    };
    struct Case {
        const char* what;
        std::function<void(StoreInstall&)> spoil;
        bool storeUsed;  // false: the index is refused whole, every file comes as the list serves it
    };
    const Case cases[] = {
        {"a chunk of one file that claims to be another's",
         [&](StoreInstall& f) {
             f.offerStore([&](ReleaseIndex& index) {
                 std::swap(fileOf(index, 3000).chunks.front(), fileOf(index, 3097).chunks.front());
                 fileOf(index, 3000).chunks.front().length = 3000;
                 fileOf(index, 3097).chunks.front().length = 3097;
             });
         },
         true},
        {"a range that splits a chunk",
         [&](StoreInstall& f) {
             f.offerStore([&](ReleaseIndex& index) { fileOf(index, 3000).chunks.front().packOffset += 10; });
         },
         false},
        // The two large files begin alike, so their first chunks are packed once.
        {"dedup of a chunk whose digest lies",
         [&](StoreInstall& f) {
             f.offerStore([&](ReleaseIndex& index) {
                 auto& chunks = fileOf(index, 5 * 1024 * 1024 + 123).chunks;
                 chunks[1].sha256 = chunks[0].sha256;
             });
         },
         false},
        {"a chunk named by another chunk's digest",
         [&](StoreInstall& f) {
             f.offerStore([&](ReleaseIndex& index) {
                 auto& chunks = fileOf(index, 5 * 1024 * 1024 + 123).chunks;
                 chunks.back().sha256 = chunks[0].sha256;
             });
         },
         true},
        {"a pack whose bytes are not its chunks",
         [&](StoreInstall& f) {
             f.offerStore();
             auto& [path, bytes] = *f.offered.packs.begin();
             for (std::size_t i = 100; i < bytes.size(); i += 4096) bytes[i] ^= 0x5a;
             f.server.setFile("/" + path, bytes);
         },
         true},
        {"a pack that is missing",
         [&](StoreInstall& f) {
             f.offerStore();
             f.server.removeFile("/" + f.offered.packs.rbegin()->first);
         },
         true},
        {"an index file other than the manifest names",
         [&](StoreInstall& f) {
             f.offerStore();
             f.server.setFile("/" + f.offered.line.path(), f.offered.indexFile + "x");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startCase();
        engine.clearFiles();
        UpdateEngine fresh(state, log);
        c.spoil(*this);
        server.clearRequests();
        const std::size_t logBefore = logText().size();
        const UpdateOutcome outcome = UpdateRun(fresh, config(), hooks()).runUpdate();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        expectGameMatchesSource();
        const std::string said = logText().substr(logBefore);
        EXPECT_EQ(packRequests() > 0, c.storeUsed);
        if (c.storeUsed) {
            // Only what went wrong came another way.
            const auto asked = gameFilesAsked();
            const std::set<std::string> files(asked.begin(), asked.end());
            EXPECT_LT(files.size(), published.size()) << said;
            EXPECT_GE(files.size(), 1U);
        } else {
            EXPECT_NE(said.find("Chunk store: the release index"), std::string::npos) << said;
        }
        expectNoPartialFiles();
    }
}

// What the game folder holds is never fetched again: an edit of the large
// file, a changed small file, a file moved, content listed under two names.
TEST_F(StoreInstall, AnUpdateCostsTheChangedBytes) {
    offerStore();
    ASSERT_EQ(runOnce().result, UpdateResult::FolderMatches);
    std::string big = readFile(source / "data/maps/big.bin");
    big.replace(1024 * 1024, 100, pattern(100, 9));
    big.replace(4 * 1024 * 1024, 100, pattern(100, 8));
    writeFile(source / "data/maps/big.bin", big);
    writeFile(source / "data/many/f7.bin", pattern(3679, 77));
    std::filesystem::rename(source / "data/many/f3.bin", source / "data/moved-f3.bin");
    writeFile(source / "data/many/twin-of-f9.bin", readFile(source / "data/many/f9.bin"));
    republish();
    offerStore();
    server.clearRequests();
    const UpdateOutcome outcome = runOnce();
    ASSERT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    EXPECT_EQ(gameFilesAsked(), std::vector<std::string>{});
    // Two chunks of the large file around each edit, and the changed small file.
    EXPECT_LE(packBytesAsked(), 4 * kStoreChunkSizes.largest + 3679 + 2 * 32 * 1024);
    EXPECT_GT(packBytesAsked(), 0U);
    expectNoPartialFiles();
}

// An interrupted first install keeps what it wrote: files whole and
// checked take their place at once, chunks of the others stay recorded, and
// the next run asks for none of it again.
TEST_F(StoreInstall, AnInterruptedFirstInstallResumesWithoutAskingAgain) {
    offerStore();
    const std::string lastPack = "/" + offered.packs.rbegin()->first;
    server.addFault(lastPack, Fault::stall(100000).only("GET"));
    auto recorded = [](const UpdateEngine& e) {
        std::size_t count = 0;
        for (const auto& name : e.recordedDownloads()) count += !e.recordedPartsOf(name).empty();
        return count;
    };
    std::thread canceller([&] {
        eventually([&] { return engine.anyCachedDigest() || recorded(engine) > 0; });
        state.stops.cancelTransfers = true;
    });
    EXPECT_EQ(runOnce().result, UpdateResult::Stopped);
    canceller.join();
    engine.saveLocalLists(game());
    // The pack ranges of the files in place and of the chunks recorded,
    // which no file still lacks.
    ASSERT_TRUE(engine.anyCachedDigest() || recorded(engine) > 0);
    std::set<std::pair<std::string, std::uint64_t>> neededStill, done;
    for (const auto& file : published) {
        const bool inPlace = readFile(game() + slashed(file.name)) == listedBytes(file.name);
        const auto recordedRanges = engine.recordedPartsOf(file.name + ".part");
        const auto stored = std::find_if(offered.index.files.begin(), offered.index.files.end(),
                                         [&](const StoredFile& s) { return s.md5 == lowerAscii(file.md5); });
        ASSERT_NE(stored, offered.index.files.end());
        std::uint64_t offset = 0;
        for (const auto& chunk : stored->chunks) {
            const bool held = inPlace || recordedRanges.contains(ByteRange::ofLength(offset, chunk.length).text());
            (held ? done : neededStill).insert({offered.index.packs[chunk.pack].path(), chunk.packOffset});
            offset += chunk.length;
        }
    }
    for (const auto& needed : neededStill) done.erase(needed);
    ASSERT_FALSE(done.empty());

    UpdateEngine next(state, log);
    next.loadLocalLists(game());
    server.clearFaults();
    server.clearRequests();
    state.stops.cancelTransfers = false;
    const std::uint64_t logBefore = logText().size();
    EXPECT_EQ(UpdateRun(next, config(), hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(gameFilesAsked(), std::vector<std::string>{});
    for (const auto& request : server.requests()) {
        if (!request.path.ends_with(".pack")) continue;
        const ByteRange asked =
            ByteRange::parse(request.range.substr(request.range.find('=') + 1)).value_or(ByteRange{});
        for (const auto& [pack, offset] : done)
            EXPECT_FALSE("/" + pack == request.path && asked.first <= offset && offset <= asked.last)
                << request.path << " " << request.range << " asks again for bytes at " << offset;
    }
    EXPECT_EQ(logText().substr(logBefore).find("does not have its listed"), std::string::npos);
    expectNoPartialFiles();
}

// A tree without archives: a file whose chunks failed is asked again from
// the store, said once, never from game1/.
TEST_F(StoreInstall, WithoutArchivesFailedChunksAreAskedAgain) {
    offerStore([](ReleaseIndex& index) { index.archives = false; });
    server.addFault("/" + offered.packs.begin()->first, Fault::errorPage(404).times(1));
    const UpdateOutcome outcome = runOnce();
    ASSERT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    expectGameMatchesSource();
    EXPECT_EQ(gameFilesAsked(), std::vector<std::string>{});
    // Each file of the pack that failed, once.
    std::multiset<std::string> again;
    std::istringstream lines(logText());
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with("the tree holds no archive of it; its chunks are asked again."))
            again.insert(line.substr(22));
    EXPECT_FALSE(again.empty());
    for (const auto& line : again) EXPECT_EQ(again.count(line), 1U) << line;
    expectNoPartialFiles();
}

// A launcher that does not use the store installs the same tree as before.
TEST_F(StoreInstall, WithDeltaUpdatesOffTheStoreIsNeverAsked) {
    offerStore();
    UpdateConfig off = config();
    off.deltaUpdates = false;
    EXPECT_EQ(UpdateRun(engine, off, hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(packRequests(), 0U);
}

}  // namespace
