#include "net/sha256_digest.h"
#include "platform/unique_fd.h"
#include "published/chunk_index.h"
#include "published/chunk_manifest.h"
#include "published/statement_text.h"
#include "tests/support/eventually.h"
#include "tests/support/filling_disk.h"
#include "tests/update/update_run_fixture.h"
#include "tools/publisher/chunk_pack.h"

#include <fcntl.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

using operator_server::Fault;

constexpr const char* kBigName = "data\\pack.bin";
constexpr const char* kBigPath = "data/pack.bin";
constexpr const char* kBigArchive = "/game1/data/pack.bin.zip";
constexpr std::size_t kBigSize = 8 * 1024 * 1024 + 4321;

// The chunk files of one version of the large file, as the server offers them.
struct OfferedChunks {
    ChunkIndex index;
    std::string indexText;
    std::string pack;
    ChunkedFile line;
};

ByteRange rangeOf(const std::string& header) {
    auto parsed = ByteRange::parse(header.substr(header.find('=') + 1));
    return parsed.value_or(ByteRange{});
}

// A game with one large file the server offers in chunks, installed once.
struct DeltaUpdateFixture : UpdateRunFixture {
    OfferedChunks offered;
    std::string bigBytes;

    void writeSourceGame() override {
        writeFile(source / "Kelvo.exe", "#!/bin/sh\necho client\n");
        writeFile(source / "data/small.bin", "small file");
        bigBytes = pattern(kBigSize, 7);
        writeFile(source / kBigPath, bigBytes);
    }

    // By digest: a large file's bytes make an unreadable failure.
    void expectGameMatchesSource() {
        for (const auto& file : published) {
            std::string relative = file.name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(sha256Hex(readFile(game() + relative)), sha256Hex(readFile(source / relative))) << relative;
        }
    }

    std::string md5Listed(const std::string& name) const {
        for (const auto& file : published)
            if (file.name == name) return file.md5;
        return {};
    }

    static OfferedChunks chunksOf(const std::string& bytes, const std::string& path) {
        writeFile(path, bytes);
        const std::string packPath = path + ".pack";
        OfferedChunks chunks;
        {
            UniqueFd fd(::open(packPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            chunks.index = publisher::writeChunkPack(path, fd.get()).index;
        }
        chunks.pack = readFile(packPath);
        chunks.indexText = chunkIndexText(chunks.index);
        return chunks;
    }

    // Serves chunk files for the large file's present version, as a
    // publisher writes them, with the manifest line spoil leaves, and
    // those of the versions before.
    void offerChunks(const std::function<void(OfferedChunks&)>& spoil = {}, std::vector<OfferedChunks> before = {}) {
        offered = chunksOf(bigBytes, dir / "chunk-source.bin");
        if (spoil) spoil(offered);
        ChunkedFile& line = offered.line;
        if (line.name.empty()) line.name = kBigName;
        if (line.md5.empty()) line.md5 = md5Listed(kBigName);
        line.indexSha256 = sha256Hex(offered.indexText);
        line.indexSize = offered.indexText.size();
        line.packSha256 = sha256Hex(offered.pack);
        line.packSize = offered.pack.size();
        std::vector<ChunkedFile> lines;
        before.push_back(offered);
        for (const auto& version : before) {
            server.setFile("/" + version.line.indexPath(), version.indexText);
            server.setFile("/" + version.line.packPath(), version.pack);
            lines.push_back(version.line);
        }
        setManifest(chunkManifestText(lines));
    }

    // The large file takes its new bytes and the game is published again.
    void release(std::string bytes) {
        bigBytes = std::move(bytes);
        writeFile(source / kBigPath, bigBytes);
        published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    }

    void installFirstVersion() {
        ASSERT_EQ(runOnce().result, UpdateResult::FolderMatches);
        server.clearRequests();
    }

    std::uint64_t bytesAskedOf(const std::string& path) const {
        std::uint64_t bytes = 0;
        for (const auto& range : rangesRequested(path)) bytes += rangeOf(range).length();
        return bytes;
    }
    std::uint64_t packBytesAsked() const { return bytesAskedOf("/" + offered.line.packPath()); }
    std::size_t archiveRequests() const { return rangesRequested(kBigArchive).size(); }

    void expectNoPartialFiles() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
};

std::string edited(std::string bytes, const std::function<void(std::string&)>& edit) {
    edit(bytes);
    return bytes;
}

// Only the chunks an edit touched are fetched, whatever it moved.
TEST_F(DeltaUpdateFixture, ARunFetchesOnlyTheChunksAnEditChanged) {
    constexpr std::uint64_t kLargestChunk = 1024 * 1024;
    struct Case {
        const char* edit;
        std::function<void(std::string&)> change;
        std::uint64_t changed;  // bytes
    };
    const Case cases[] = {
        {"4 KiB overwritten in the middle", [](std::string& b) { b.replace(4 * 1024 * 1024, 4096, pattern(4096, 99)); },
         4096},
        {"1 KiB inserted near the start", [](std::string& b) { b.insert(10000, pattern(1024, 98)); }, 1024},
        {"a 1 MiB region replaced",
         [](std::string& b) { b.replace(3 * 1024 * 1024, 1024 * 1024, pattern(1024 * 1024, 97)); }, 1024 * 1024},
        {"the tail cut", [](std::string& b) { b.resize(b.size() - 300000); }, 0},
    };
    installFirstVersion();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        release(edited(bigBytes, c.change));
        offerChunks();
        server.clearRequests();
        UpdateOutcome outcome = runOnce();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        expectGameMatchesSource();
        // The chunks around an edit, at most one of the largest on each side.
        EXPECT_LE(packBytesAsked(), c.changed + 2 * kLargestChunk + 8192);
        // The download, the run's last phase, counted the compressed pieces it fetched.
        if (packBytesAsked() > 0) {
            EXPECT_EQ(state.progress.total, packBytesAsked());
            EXPECT_EQ(state.progress.meter.get(), packBytesAsked());
        }
        EXPECT_EQ(archiveRequests(), 0U);
        EXPECT_NE(logText().find("bytes are taken from this computer"), std::string::npos);
        expectNoPartialFiles();
    }
}

// Whatever the chunk files say, the file installed is the listed one: a
// chunk path that fails gives way to the whole archive, said once.
TEST_F(DeltaUpdateFixture, HostileChunkFilesNeverInstallWrongBytes) {
    enum class Pack { Asked, NotAsked, Either };
    struct Case {
        const char* what;
        std::function<void(DeltaUpdateFixture&)> spoil;
        Pack pack;  // whether the pack is asked for before the chunk path gives way
    };
    auto spoilOffer = [](std::function<void(OfferedChunks&)> spoil) {
        return [spoil](DeltaUpdateFixture& f) { f.offerChunks(spoil); };
    };
    const Case cases[] = {
        {"a pack whose bytes are not its chunks", spoilOffer([](OfferedChunks& o) {
             for (std::size_t i = 100; i < o.pack.size(); i += 4096) o.pack[i] ^= 0x5a;
         }),
         Pack::Asked},
        {"an index whose digests are not its chunks'", spoilOffer([](OfferedChunks& o) {
             for (std::size_t i = 1; i < o.index.chunks.size(); i += 2)
                 o.index.chunks[i].sha256 = sha256Hex(o.index.chunks[i].sha256);
             o.indexText = chunkIndexText(o.index);
         }),
         Pack::Asked},
        {"chunks that make another file than the listed one",
         [](DeltaUpdateFixture& f) {
             f.offerChunks([&f](OfferedChunks& o) { o = chunksOf(pattern(kBigSize, 7), f.dir / "first-version.bin"); });
         },
         Pack::Either},
        {"a pack that lies about its length",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.server.addFault("/chunks/*", Fault::wrongTotal(5));
         },
         Pack::Asked},
        {"a pack that is missing",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.server.removeFile("/" + f.offered.line.packPath());
         },
         Pack::Asked},
        {"an index other than the manifest names",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.server.setFile("/" + f.offered.line.indexPath(), f.offered.indexText + "\n");
         },
         Pack::NotAsked},
        {"an index whose chunks overlap", spoilOffer([](OfferedChunks& o) {
             o.indexText = chunkIndexText(o.index);
             const auto second = o.indexText.find('\n', o.indexText.find("file")) + 1;
             o.indexText.insert(second, o.indexText.substr(second, o.indexText.find('\n', second) + 1 - second));
         }),
         Pack::NotAsked},
        {"a manifest not signed with the list key",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.server.setFile("/chunks.dat", chunkManifestText({f.offered.line}) + "x|");
         },
         Pack::NotAsked},
        {"a manifest whose statement expired a day ago",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.setManifest(*f.server.file("/chunks.dat"), [](SignedStatement& s) {
                 s.issued -= 2 * 86400;
                 s.expires = s.issued + 86400;
             });
         },
         Pack::NotAsked},
        {"a manifest issued in 2099",
         [](DeltaUpdateFixture& f) {
             f.offerChunks();
             f.setManifest(*f.server.file("/chunks.dat"), [](SignedStatement& s) { s.issued = 4070908800; });
         },
         Pack::NotAsked},
        {"a manifest line whose name leaves the game folder",
         spoilOffer([](OfferedChunks& o) { o.line.name = "..\\..\\outside.bin"; }), Pack::NotAsked},
    };
    installFirstVersion();
    int version = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearFaults();
        release(edited(bigBytes, [&](std::string& b) { b.replace(2 * 1024 * 1024, 64, pattern(64, 50 + version++)); }));
        c.spoil(*this);
        server.clearRequests();
        const std::size_t logBefore = logText().size();
        UpdateOutcome outcome = runOnce();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        expectGameMatchesSource();
        EXPECT_GE(archiveRequests(), 1U);
        if (c.pack != Pack::Either) {
            EXPECT_EQ(packBytesAsked() > 0, c.pack == Pack::Asked);
        }
        const std::string said = logText().substr(logBefore);
        if (c.pack == Pack::Asked) {
            auto first = said.find("it is fetched whole instead of in chunks");
            EXPECT_NE(first, std::string::npos);
            EXPECT_EQ(said.find("it is fetched whole instead of in chunks", first + 1), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "outside.bin"));
        expectNoPartialFiles();
    }
}

// The version held, when the server still offers its chunks, is known by
// its index without reading it; a file that is not what the digest cache
// says cannot make a wrong file pass.
TEST_F(DeltaUpdateFixture, TheHeldVersionsIndexSparesReadingItButNeverMisleads) {
    installFirstVersion();
    // A quick check reads no file: the cache is all it knows of the one held.
    state.progress.checkMode = CheckMode::Check;
    for (bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "the file changed behind the cache" : "the file as installed");
        offerChunks();
        const OfferedChunks held = offered;
        if (touched) {
            // Bytes of a chunk the next version keeps change, and the time is put back.
            const std::string path = game() + kBigPath;
            const auto time = std::filesystem::last_write_time(path);
            std::string bytes = readFile(path);
            bytes[6 * 1024 * 1024] ^= 0x40;
            writeFile(path, bytes);
            std::filesystem::last_write_time(path, time);
        }
        release(edited(bigBytes, [&](std::string& b) { b.replace(1000, 100, pattern(100, touched ? 43 : 42)); }));
        offerChunks({}, {held});
        server.clearRequests();
        const std::size_t logBefore = logText().size();
        UpdateOutcome outcome = runOnce();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        expectGameMatchesSource();
        EXPECT_EQ(rangesRequested("/" + held.line.indexPath()).size(), 1U);
        EXPECT_NE(logText().find("the chunks of the version held are taken from its index", logBefore),
                  std::string::npos);
        EXPECT_EQ(archiveRequests() > 0, touched);
        expectNoPartialFiles();
    }
}

// A mirror is asked for pieces of the pack as for parts: one without chunk
// files leaves them to the download server, one whose pack is damaged is
// found out and the file comes whole without it.
TEST_F(DeltaUpdateFixture, MirrorsServePiecesButCannotSpoilThem) {
    installFirstVersion();
    int version = 0;
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a mirror whose pack is damaged" : "a mirror without chunk files");
        release(edited(bigBytes, [&](std::string& b) {
            for (std::size_t at = 512 * 1024; at < b.size(); at += 1024 * 1024) b[at] ^= 1 + version;
        }));
        ++version;
        offerChunks();
        operator_server::OperatorServer mirror;
        mirror.start();
        for (const auto& file : published) mirror.setFile(file.urlPath, *server.file(file.urlPath));
        if (damaged) {
            std::string pack = offered.pack;
            for (std::size_t at = 100; at < pack.size(); at += 4096) pack[at] ^= 0x20;
            mirror.setFile("/" + offered.line.packPath(), pack);
        }
        server.clearRequests();
        UpdateConfig withMirror = config();
        withMirror.download.mirrors = {mirror.baseUrl()};
        const std::size_t logBefore = logText().size();
        EXPECT_EQ(UpdateRun(engine, withMirror, hooks()).runUpdate().result, UpdateResult::FolderMatches);
        expectGameMatchesSource();
        const bool wentWhole =
            logText().find("it is fetched whole instead of in chunks", logBefore) != std::string::npos;
        std::size_t packFromMirror = 0;
        for (const auto& request : mirror.requests())
            packFromMirror += request.path == "/" + offered.line.packPath() && request.status == 206;
        // A damaged piece from the mirror sends the file whole; pieces the mirror could not serve never do.
        EXPECT_EQ(wentWhole, damaged && packFromMirror > 0);
        if (!damaged) {
            EXPECT_EQ(archiveRequests(), 0U);
        }
        expectNoPartialFiles();
    }
}

// A large file renamed by a release is built from the file of its old name,
// which the folder holds as a version the server still offers chunks of.
TEST_F(DeltaUpdateFixture, ARenamedFileIsBuiltFromTheFileItWas) {
    installFirstVersion();
    offerChunks();
    OfferedChunks held = offered;
    std::filesystem::remove(source / kBigPath);
    bigBytes = edited(bigBytes, [](std::string& b) { b.replace(5000, 100, pattern(100, 77)); });
    writeFile(source / "data/pack2.bin", bigBytes);
    published = server.publishGame(source.path(), {{"Kelvo.exe"}});
    offerChunks(
        [this](OfferedChunks& o) {
            o.line.name = "data\\pack2.bin";
            o.line.md5 = md5Listed("data\\pack2.bin");
        },
        {held});
    server.clearRequests();
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(rangesRequested("/game1/data/pack2.bin.zip").size(), 0U);
    EXPECT_EQ(rangesRequested("/" + held.line.indexPath()).size(), 1U);
    EXPECT_LE(packBytesAsked(), 2U * 1024 * 1024 + 8192);
}

TEST_F(DeltaUpdateFixture, WithDeltaUpdatesOffTheChunksAreNeverAsked) {
    installFirstVersion();
    release(edited(bigBytes, [](std::string& b) { b[12345] ^= 1; }));
    offerChunks();
    server.clearRequests();
    UpdateConfig off = config();
    off.deltaUpdates = false;
    EXPECT_EQ(UpdateRun(engine, off, hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.rfind("/chunks", 0), std::string::npos);
    EXPECT_GE(archiveRequests(), 1U);
}

// A chunk an interrupted launch wrote and recorded is not asked again.
TEST_F(DeltaUpdateFixture, AnInterruptedDeltaResumesWithTheChunksItHas) {
    installFirstVersion();
    std::set<std::string> held;
    for (const auto& chunk : chunksOf(bigBytes, dir / "first.bin").index.chunks) held.insert(chunk.sha256);
    // Most of the file is new: its chunks come in several pieces.
    release(edited(bigBytes, [](std::string& b) { b.replace(1024 * 1024, 6 * 1024 * 1024, pattern(6 << 20, 3)); }));
    offerChunks();
    // The file ranges of the chunks that must be fetched, and where each lies in the pack.
    std::map<std::string, ByteRange> fetched;
    std::uint64_t offset = 0;
    for (const auto& chunk : offered.index.chunks) {
        if (!held.contains(chunk.sha256))
            fetched.emplace(ByteRange::ofLength(offset, chunk.length).text(),
                            ByteRange::ofLength(chunk.packOffset, chunk.packLength));
        offset += chunk.length;
    }
    auto storedInPack = [&](const UpdateEngine& e) {
        std::vector<ByteRange> stored;
        for (const auto& [range, time] : e.recordedPartsOf("data\\pack.bin.part"))
            if (auto found = fetched.find(range); found != fetched.end()) stored.push_back(found->second);
        return stored;
    };
    const std::string pack = "/" + offered.line.packPath();
    server.clearRequests();
    server.addFault(pack, Fault::stall(100000).only("GET").after(1));
    std::thread canceller([&] {
        // A piece stored, and the next asked for (the server holds it).
        eventually([&] { return !storedInPack(engine).empty() && rangesRequested(pack).size() > 1; });
        state.stops.cancelTransfers = true;
    });
    EXPECT_EQ(runOnce().result, UpdateResult::Stopped);
    canceller.join();
    engine.saveLocalLists(game());
    const std::vector<ByteRange> stored = storedInPack(engine);
    ASSERT_FALSE(stored.empty());
    ASSERT_GT(rangesRequested(pack).size(), 1U);

    UpdateEngine next(state, log);
    next.loadLocalLists(game());
    server.clearFaults();
    server.clearRequests();
    state.stops.cancelTransfers = false;
    UpdateConfig patient = config();
    patient.download.stallLimit = std::chrono::seconds(30);
    EXPECT_EQ(UpdateRun(next, patient, hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(archiveRequests(), 0U);
    for (const auto& header : rangesRequested(pack)) {
        const ByteRange asked = rangeOf(header);
        for (const auto& range : stored)
            EXPECT_TRUE(asked.last < range.first || asked.first > range.last)
                << header << " asks again " << range.text();
    }
    EXPECT_NE(logText().find("from an earlier launch"), std::string::npos);
}

}  // namespace

// A delta needs room for the file alone. On a disk without it the run asks
// once and waits for room, rather than fall back to the archive, which
// needs more; what it abandons is never left behind.
TEST_F(DeltaUpdateFixture, AFullDiskIsWaitedOutNotTradedForTheArchive) {
    const std::string folder = game();
    if (std::system(("mount -t tmpfs -o size=40m tmpfs '" + folder + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string folder;
        ~Unmount() { std::system(("umount '" + folder + "'").c_str()); }
    } unmount{folder};
    installFirstVersion();
    const auto used = std::filesystem::space(folder).capacity - std::filesystem::space(folder).available;
    const std::string tight = "mount -o remount,size=" + std::to_string(used + 2 * 1024 * 1024) + " '" + folder + "'";
    ASSERT_EQ(std::system(tight.c_str()), 0);
    release(edited(bigBytes, [](std::string& b) { b.replace(3 * 1024 * 1024, 64, pattern(64, 90)); }));
    offerChunks();
    diskSpaceAnswers = {true};
    onDiskSpaceQuestion = [&] { std::system(("mount -o remount,size=40m '" + folder + "'").c_str()); };
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(diskSpaceAsked, 1);
    EXPECT_EQ(archiveRequests(), 0U);
    EXPECT_NE(logText().find("File 'data\\pack.bin': its download needs 8392929 bytes, and "), std::string::npos)
        << logText();
    expectNoPartialFiles();
}

// The disk fills up while fetched chunks are written into the file being
// assembled: a chunk that landed partly is written again at its place, the
// player is asked once, and the delta goes on; the archive is never asked.
TEST_F(DeltaUpdateFixture, AFullDiskWhileChunksAreWrittenAsksOnceAndKeepsTheDelta) {
    installFirstVersion();
    release(edited(bigBytes, [](std::string& b) { b.replace(5 * 1024 * 1024, 64, pattern(64, 91)); }));
    offerChunks();
    diskSpaceAnswers = {true};
    FillingDisk disk("pack.bin.part", {1000, 0, 0});
    EXPECT_EQ(runOnce().result, UpdateResult::FolderMatches) << logText();
    expectGameMatchesSource();
    EXPECT_EQ(diskSpaceAsked, 1);
    EXPECT_EQ(archiveRequests(), 0U);
    EXPECT_GE(disk.calls(), 3U);
}

// What a delta copied from the file held is journalled as fetched chunks
// are: after a crash (the lists never saved) the next start takes it from
// the journal and copies nothing again.
TEST_F(DeltaUpdateFixture, ACrashAfterTheCopyCostsNoSecondCopy) {
    installFirstVersion();
    release(edited(bigBytes, [](std::string& b) { b.replace(6 * 1024 * 1024, 64, pattern(64, 92)); }));
    offerChunks();
    const std::string pack = "/" + offered.line.packPath();
    server.addFault(pack, Fault::stall(0).only("GET"));  // the run waits in its download, the copy made
    const std::string journal = game() + "DownloadedParts.journal";
    std::thread canceller([&] {
        eventually([&] { return readFile(journal).find("pack.bin.part") != std::string::npos; },
                   std::chrono::seconds(60));
        state.stops.cancelTransfers = true;
    });
    EXPECT_EQ(runOnce().result, UpdateResult::Stopped);
    canceller.join();
    ASSERT_NE(readFile(journal).find("pack.bin.part"), std::string::npos);

    UpdateEngine next(state, log);  // the lists as the crash left them, and the journal
    next.loadLocalLists(game());
    server.clearFaults();
    state.stops.cancelTransfers = false;
    const std::size_t logBefore = logText().size();
    EXPECT_EQ(UpdateRun(next, config(), hooks()).runUpdate().result, UpdateResult::FolderMatches);
    expectGameMatchesSource();
    EXPECT_EQ(archiveRequests(), 0U);
    EXPECT_NE(logText().find(" bytes are taken from this computer (0 copied, ", logBefore), std::string::npos)
        << logText().substr(logBefore);
}
