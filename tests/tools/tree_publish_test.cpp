#include "net/signed_statement.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/tree_fixture.h"
#include "tests/tools/zip_reading.h"
#include "tools/publisher/digests.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/tree_writer.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using namespace publisher;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

const std::string kText = [] {
    std::string t;
    for (int i = 0; i < 5000; ++i) t += "map row " + std::to_string(i % 50) + "\n";
    return t;
}();

void touch(const std::string& path, std::int64_t seconds) {
    utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

class TreePublish : public TreeFixture {
protected:
    TreePublish() {
        put("Kelvo.exe", "MZ client");
        put("data/map01.bin", kText);
        put("data/maps/file1.bin", noiseBytes(200000));
        put("data/Resource/ui.zip", "PK resource archive");
        put("empty.txt", "");
    }
    TreeOptions options() {
        TreeOptions o = TreeFixture::options();
        o.unpacked = {"Kelvo.exe"};
        return o;
    }
    PublishReport publish() { return TreeFixture::publish(options()); }

    // What the launcher unpacks from the archive a list line names.
    std::string unpacked(const std::string& line) const {
        auto open = line.find('['), close = line.find(']');
        auto entries = readZip(readFile(tree() + "game1/" + line.substr(open + 1, close - open - 1)));
        return entries.size() == 1 ? entries[0].bytes : std::string("not one entry");
    }
};

}  // namespace

TEST_F(TreePublish, AFirstPublishWritesEverythingTheLauncherReads) {
    PublishReport report = publish();

    const std::string textMd5 = md5Of(kText), noise = noiseBytes(200000);
    EXPECT_THAT(listLines(),
                ElementsAre("Kelvo.exe|" + md5Of("MZ client") + "|9",
                            "data\\Resource\\ui.zip|" + md5Of("PK resource archive") + "|19",
                            "data\\map01.bin|" + textMd5 + "|" + std::to_string(kText.size()) + "[data/map01.bin.zip]",
                            "data\\maps\\file1.bin|" + md5Of(noise) + "|200000[data/maps/file1.bin.zip]",
                            "empty.txt|d41d8cd98f00b204e9800998ecf8427e|0[empty.txt.zip]"));
    EXPECT_EQ(readFile(tree() + "game1/Kelvo.exe"), "MZ client");
    EXPECT_EQ(readFile(tree() + "game1/data/Resource/ui.zip"), "PK resource archive");
    auto entries = readZip(readFile(tree() + "game1/data/map01.bin.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "data/map01.bin");
    EXPECT_TRUE(entries[0].bytes == kText);
    EXPECT_TRUE(unpacked(lineOf("data\\maps\\file1.bin")) == noise);

    EXPECT_EQ(readFile(tree() + "update/is_update.dat"), "false");
    EXPECT_EQ(readFile(tree() + "update/game_version.dat"), "1.0");
    EXPECT_FALSE(fs::exists(tree() + "update/Launcher.exe"));
    EXPECT_FALSE(fs::exists(tree() + "update/launcher_version.dat"));

    const std::string list = readFile(tree() + "filelist.dat");
    auto reading =
        readSignedStatement(readFile(tree() + "filelist.dat.sig"), listKey.publicKeyBase64(), StatementRole::FileList);
    ASSERT_TRUE(reading.statement) << reading.problem;
    EXPECT_EQ(reading.statement->version, "1.0");
    EXPECT_EQ(reading.statement->size, list.size());
    EXPECT_EQ(reading.statement->sha256, sha256Hex(list));
    EXPECT_EQ(reading.statement->issued, clock);

    EXPECT_EQ(report.files, 5u);
    EXPECT_EQ(report.written, 5u);
    EXPECT_EQ(report.listPublicKey, listKey.publicKeyBase64());
    EXPECT_EQ(report.launcherVersion, "");  // the report says the tree offers no launcher
}

// A launcher fetching while the tree is written finds what a list names
// before the list names it, and the versions that send it there last.
TEST_F(TreePublish, ALauncherReleaseAndEverythingElseGoInAnOrderSafeForALiveTree) {
    publish();
    writeFile(dir / "Launcher.exe", "new launcher bytes");
    put("data/map01.bin", kText + "patched");
    put("data/added.bin", "added");
    TreeOptions o = options();
    o.gameVersion = "1.1";
    o.launcherFile = dir / "Launcher.exe";
    o.launcherVersion = "1.4.8";
    o.launcherKeyFile = dir / "launcher.pem";
    std::vector<std::string> order;
    o.onCommit = [&order](const std::string& name) { order.push_back(name); };
    TreeFixture::publish(o);

    const std::string patched = "game1/data/map01.bin." + md5Of(kText + "patched").substr(0, 16) + ".zip";
    // The store's new pack, then the release index that names it, before
    // the manifest that names the index.
    EXPECT_THAT(order, ElementsAre("game1/data/added.bin.zip", patched, MatchesRegex("chunks/[0-9a-f]{64}\\.pack"),
                                   MatchesRegex("chunks/[0-9a-f]{64}\\.files"), "update/Launcher.exe",
                                   "update/Launcher.exe.sig", "chunks.dat", "chunks.dat.sig", "filelist.dat",
                                   "filelist.dat.sig", "update/game_version.dat", "update/launcher_version.dat"));
    EXPECT_EQ(readFile(tree() + "update/Launcher.exe"), "new launcher bytes");
    EXPECT_EQ(readFile(tree() + "update/launcher_version.dat"), "1.4.8");
    auto reading = readSignedStatement(readFile(tree() + "update/Launcher.exe.sig"), launcherKey.publicKeyBase64(),
                                       StatementRole::Launcher);
    ASSERT_TRUE(reading.statement) << reading.problem;
    EXPECT_EQ(reading.statement->version, "1.4.8");
    EXPECT_EQ(reading.statement->sha256, sha256Hex("new launcher bytes"));
    EXPECT_EQ(TreeFixture::publish(options()).launcherVersion, "1.4.8");  // a later publish keeps offering it
}

TEST_F(TreePublish, ARepublishWritesOnlyWhatChangedAndKeepsWhatTheLiveListNames) {
    const std::string firstIndex = publish().releaseIndex;
    auto first = look();

    put("data/map01.bin", kText + "changed");
    touch(game() + "data/maps/file1.bin", 1500000000);  // a new time, the same content
    put("data/new.bin", "new");
    fs::remove(game() + "empty.txt");
    clock += 60;
    TreeOptions o = options();
    o.gameVersion = "1.1";
    PublishReport second = TreeFixture::publish(o);

    EXPECT_EQ(second.written, 2u);
    EXPECT_EQ(second.unchanged, 3u);
    EXPECT_TRUE(second.newGameVersion);
    const std::string changed = "data/map01.bin." + md5Of(kText + "changed").substr(0, 16) + ".zip";
    EXPECT_EQ(lineOf("data\\map01.bin"), "data\\map01.bin|" + md5Of(kText + "changed") + "|" +
                                             std::to_string(kText.size() + 7) + "[" + changed + "]");
    EXPECT_TRUE(unpacked(lineOf("data\\map01.bin")) == kText + "changed");
    EXPECT_EQ(lineOf("empty.txt"), "");
    auto now = look();
    // The previous list's archives stay as they were, for launchers that read it.
    for (const char* kept : {"game1/data/map01.bin.zip", "game1/data/maps/file1.bin.zip", "game1/empty.txt.zip",
                             "game1/Kelvo.exe", "game1/data/Resource/ui.zip"})
        EXPECT_EQ(now[kept], first[kept]) << kept;
    auto statement =
        readSignedStatement(readFile(tree() + "filelist.dat.sig"), listKey.publicKeyBase64(), StatementRole::FileList);
    ASSERT_TRUE(statement.statement);
    EXPECT_EQ(statement.statement->issued, clock);
    EXPECT_EQ(statement.statement->version, "1.1");

    // Nothing changed: nothing is written, the list keeps its statement.
    clock += 60;
    PublishReport third = TreeFixture::publish(o);
    EXPECT_EQ(third.written, 0u);
    EXPECT_FALSE(third.listWritten);
    EXPECT_FALSE(third.newGameVersion);
    EXPECT_EQ(third.filesChanged, 0u);
    EXPECT_EQ(look(), now);

    // Two lists later and a week after a live list last named them, what
    // only the first list named goes.
    clock += 8 * 24 * 3600;
    put("Kelvo.exe", "MZ client 1.5");
    EXPECT_EQ(TreeFixture::publish(o).removed, 0u);
    put("Kelvo.exe", "MZ client 2");
    PublishReport fourth = TreeFixture::publish(o);
    EXPECT_EQ(fourth.written, 1u);
    EXPECT_EQ(fourth.removed, 3u);  // and the first release index, by the same rule
    EXPECT_FALSE(fs::exists(tree() + firstIndex));
    EXPECT_FALSE(fourth.newGameVersion);
    EXPECT_EQ(fourth.filesChanged, 1u);
    EXPECT_FALSE(fs::exists(tree() + "game1/data/map01.bin.zip"));
    EXPECT_FALSE(fs::exists(tree() + "game1/empty.txt.zip"));
    EXPECT_EQ(look()["game1/data/maps/file1.bin.zip"], first["game1/data/maps/file1.bin.zip"]);
    EXPECT_EQ(readFile(tree() + "game1/Kelvo.exe"), "MZ client 2");

    // A name once let go never comes back with other bytes, which a CDN may
    // still hold under it: the first content returns under its digest.
    put("data/map01.bin", kText);
    TreeFixture::publish(o);
    EXPECT_THAT(lineOf("data\\map01.bin"), HasSubstr("[data/map01.bin." + md5Of(kText).substr(0, 16) + ".zip]"));
}

// Links planted in the tree never carry the publisher's writes, or its
// removals, outside it: each is an error naming it, and nothing outside changes.
TEST(TreeWriter, WritesOnlyThroughRealFolders) {
    struct Case {
        const char* what;
        std::string link;  // below the tree, to a folder outside
        std::function<void(TreeWriter&)> act;
    } cases[] = {
        {"a game folder", "game1/data", [](TreeWriter& w) { w.writeFile("game1/data/a.bin.zip", "archive"); }},
        {"a folder of a removal", "game1/old", [](TreeWriter& w) { w.remove("game1/old/victim.txt"); }},
        {"the staging folder", ".halvory-publish/staging", [](TreeWriter&) {}},
        {"the publisher's own folder", ".halvory-publish", [](TreeWriter&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        fs::create_directories(dir / "outside");
        writeFile(dir / "outside/victim.txt", "kept");
        fs::create_directories(fs::path(dir / ("tree/" + c.link)).parent_path());
        fs::create_directory_symlink(dir / "outside", dir / ("tree/" + c.link));
        try {
            TreeWriter writer(dir / "tree");
            c.act(writer);
            ADD_FAILURE() << "no error";
        } catch (const PublishError& e) {
            EXPECT_THAT(e.what(), HasSubstr("'" + dir / ("tree/" + c.link) + "' in the tree is a symbolic link"));
        }
        std::vector<std::string> outside;
        for (const auto& entry : fs::directory_iterator(dir / "outside"))
            outside.push_back(entry.path().filename().string());
        EXPECT_THAT(outside, ElementsAre("victim.txt"));
        EXPECT_EQ(readFile(dir / "outside/victim.txt"), "kept");
    }
}

// A tree that cannot be published as asked is refused before its first
// write: the live list and its statement stay as they were.
TEST_F(TreePublish, ARefusalComesBeforeAnythingIsWritten) {
    publish();
    const std::string list = readFile(tree() + "filelist.dat"), statement = readFile(tree() + "filelist.dat.sig");
    fs::create_directories(dir / "outside");
    struct Case {
        const char* what;
        std::function<TreeOptions()> arrange;
        const char* refusal;
    } cases[] = {
        {"update/ a link",
         [&] {
             fs::rename(tree() + "update", dir / "outside/update");
             fs::create_directory_symlink(dir / "outside/update", tree() + "update");
             return options();
         },
         "update' in the tree is a symbolic link"},
        {"the state reached through a link into the tree",
         [&] {
             fs::create_directories(tree() + "private");
             fs::create_directory_symlink(tree() + "private", dir / "state-link");
             TreeOptions o = options();
             o.stateFile = dir / "state-link/state";
             return o;
         },
         "lies inside the tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("data/map01.bin", kText + "another release");
        TreeOptions o = c.arrange();
        try {
            TreeFixture::publish(o);
            ADD_FAILURE() << "no error";
        } catch (const PublishError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.refusal));
        }
        EXPECT_EQ(readFile(tree() + "filelist.dat"), list);
        EXPECT_EQ(readFile(tree() + "filelist.dat.sig"), statement);
        EXPECT_FALSE(fs::exists(tree() + "private/state"));
    }
}

TEST(TreeWriter, PackingThreadsStageFilesAtOnce) {
    TempFolder dir;
    TreeWriter writer(dir / "tree");
    std::vector<std::vector<StagedFile>> staged(4);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (auto& mine : staged)
        threads.emplace_back([&writer, &mine, &failures] {
            for (int i = 0; i < 300; ++i) {
                try {
                    StagedFile file = writer.stage();
                    file.close("staged");
                    mine.push_back(std::move(file));
                } catch (const PublishError&) {
                    ++failures;
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::string> paths;
    for (auto& mine : staged)
        for (auto& file : mine) paths.insert(file.path());
    EXPECT_EQ(paths.size(), 1200u);
}

// A game has far more files than a process may hold open at once.
TEST_F(TreePublish, AGameOfMoreFilesThanMayBeOpenAtOnceIsPublished) {
    for (int i = 0; i < 300; ++i) put("data/many/" + std::to_string(i) + ".bin", std::to_string(i));
    struct Limit {
        rlimit before{};
        Limit() {
            ::getrlimit(RLIMIT_NOFILE, &before);
            rlimit low{100, before.rlim_max};
            ::setrlimit(RLIMIT_NOFILE, &low);
        }
        ~Limit() { ::setrlimit(RLIMIT_NOFILE, &before); }
    } limit;
    publish();
    EXPECT_EQ(listLines().size(), 305u);
}

TEST_F(TreePublish, TheSameFolderMakesTheSameTreeByteForByte) {
    publish();
    const auto firstTree = tree();
    TreeOptions o = options();
    o.tree = dir / "other/";
    for (const auto& entry : fs::recursive_directory_iterator(game()))
        if (entry.is_regular_file()) touch(entry.path(), 1234567890);
    TreeFixture::publish(o);
    for (const auto& entry : fs::recursive_directory_iterator(firstTree + "game1")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = fs::relative(entry.path(), firstTree).generic_string();
        EXPECT_TRUE(readFile(entry.path()) == readFile(dir / "other/" + name)) << name;
    }
    EXPECT_EQ(readFile(firstTree + "filelist.dat"), readFile(dir / "other/filelist.dat"));
}

TEST_F(TreePublish, ADryRunSaysWhatWouldChangeAndWritesNothing) {
    TreeOptions o = options();
    o.dryRun = true;
    PublishReport before = TreeFixture::publish(o);
    EXPECT_FALSE(fs::exists(tree()));
    EXPECT_THAT(before.changes, ::testing::Contains("pack data/map01.bin -> game1/data/map01.bin.zip (new)"));
    EXPECT_THAT(before.changes, ::testing::Contains("copy Kelvo.exe -> game1/Kelvo.exe (new)"));

    publish();
    const auto published = look();
    put("data/map01.bin", "other");
    touch(game() + "data/maps/file1.bin", 1500000000);
    fs::remove(game() + "empty.txt");
    clock += 60;
    o.gameVersion = "1.1";
    PublishReport report = TreeFixture::publish(o);
    EXPECT_THAT(
        report.changes,
        ElementsAre("pack data/map01.bin -> game1/data/map01.bin." + md5Of("other").substr(0, 16) + ".zip (changed)",
                    "drop empty.txt (no longer in the game folder)", "write a new release index (4 files)",
                    "write chunks.dat (the release index)",
                    "sign chunks.dat.sig (game 1.1, issued " + formatIssueTime(clock) + ")",
                    "write filelist.dat (4 files)",
                    "sign filelist.dat.sig (game 1.1, issued " + formatIssueTime(clock) + ")",
                    "write update/game_version.dat: '1.0' -> '1.1'"));
    EXPECT_EQ(look(), published);
}

// Each way to fail says what to do and leaves the tree as the last publish
// left it.
TEST_F(TreePublish, WhatCannotBePublishedStopsBeforeTheTreeChanges) {
    publish();
    const auto published = look();
    struct Case {
        const char* what;
        std::function<void(TreeOptions&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no list key", [](TreeOptions& o) { o.listKeyFile.clear(); },
         "the list key is missing: name its private key file with --list-key"},
        {"a list key file that is not there", [&](TreeOptions& o) { o.listKeyFile = dir / "nowhere.pem"; },
         "the list key: cannot read the key file '" + dir / "nowhere.pem" + "': No such file or directory"},
        {"no key in the key file", [&](TreeOptions& o) { o.listKeyFile = game() + "Kelvo.exe"; },
         "no Ed25519 private key"},
        {"a launcher without its version", [&](TreeOptions& o) { o.launcherFile = game() + "Kelvo.exe"; },
         "--launcher-version"},
        {"a launcher without its key",
         [&](TreeOptions& o) {
             o.launcherFile = game() + "Kelvo.exe";
             o.launcherVersion = "2.0";
         },
         "the launcher key is missing"},
        {"a name the list cannot carry", [&](TreeOptions&) { put("data/a|b.bin", "x"); },
         "'data/a|b.bin' cannot be published"},
        {"the tree in the game folder", [&](TreeOptions& o) { o.tree = game() + "tree"; },
         "lies inside the game folder"},
        {"a version with a line end", [](TreeOptions& o) { o.gameVersion = "1.1\n"; }, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeOptions o = options();
        c.spoil(o);
        try {
            TreeFixture::publish(o);
            ADD_FAILURE() << "published";
        } catch (const PublishError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        fs::remove(game() + "data/a|b.bin");
        EXPECT_EQ(look(), published);
        EXPECT_FALSE(fs::exists(game() + "tree"));
    }
}

TEST_F(TreePublish, UnreadableFilesAreNamedBeforeAnythingIsPacked) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    put("data/locked1.bin", "x");
    put("data/locked2.bin", "y");
    fs::permissions(game() + "data/locked1.bin", fs::perms::none);
    fs::permissions(game() + "data/locked2.bin", fs::perms::none);
    try {
        publish();
        ADD_FAILURE() << "published";
    } catch (const PublishError& e) {
        EXPECT_THAT(e.what(), HasSubstr("2 problems in the game folder, nothing published:\n"
                                        "  cannot read 'data/locked1.bin': Permission denied\n"
                                        "  cannot read 'data/locked2.bin': Permission denied"));
    }
    EXPECT_FALSE(fs::exists(tree() + "filelist.dat"));
}

TEST_F(TreePublish, AFirstPublishNeedsAGameVersionAndOnePublisherAtATime) {
    TreeOptions o = options();
    o.gameVersion.reset();
    EXPECT_THROW(TreeFixture::publish(o), PublishError);
    publish();
    EXPECT_EQ(TreeFixture::publish(o).gameVersion, "1.0");  // later ones keep the tree's

    TreeWriter holding(tree());
    try {
        publish();
        ADD_FAILURE() << "two publishers wrote at once";
    } catch (const PublishError& e) {
        EXPECT_THAT(e.what(), HasSubstr("another halvory-publish is writing into"));
    }
}

// Without its state the publisher still never replaces what the live list
// names with other bytes, and keeps what it finds intact.
TEST_F(TreePublish, ALostStateNeitherBreaksTheLiveListNorRewritesTheUnchanged) {
    publish();
    const auto first = look();
    fs::remove(statePath());
    put("data/map01.bin", "changed");
    PublishReport report = publish();
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(look()["game1/data/map01.bin.zip"], first.at("game1/data/map01.bin.zip"));
    EXPECT_EQ(look()["game1/data/maps/file1.bin.zip"], first.at("game1/data/maps/file1.bin.zip"));
    EXPECT_TRUE(unpacked(lineOf("data\\map01.bin")) == "changed");
}

// A launcher reading the list and then what it names, over and over while a
// new release is written, always finds every archive the list names, whole,
// with the listed content.
TEST_F(TreePublish, AReaderDuringARepublishAlwaysFindsOneWholeRelease) {
    for (int i = 0; i < 40; ++i) put("data/part" + std::to_string(i) + ".bin", noiseBytes(20000, i));
    publish();
    for (int i = 0; i < 40; ++i) put("data/part" + std::to_string(i) + ".bin", noiseBytes(20000, 100 + i));

    std::atomic<bool> done{false};
    std::atomic<int> lists{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& line : listLines()) {
                if (line.find('[') == std::string::npos) continue;
                auto second = line.find('|', line.find('|') + 1);
                std::string md5 = line.substr(line.find('|') + 1, 32);
                std::string bytes = unpacked(line);
                ASSERT_EQ(md5Of(bytes), md5) << line.substr(0, second);
            }
            ++lists;
        }
    });
    clock += 60;
    publish();
    done = true;
    reader.join();
    EXPECT_GT(lists.load(), 0);
    EXPECT_TRUE(unpacked(lineOf("data\\part7.bin")) == noiseBytes(20000, 107));
}

// A launcher that read an older list may still be downloading what it named
// when newer lists come out: what a list named stays for the time given after
// a live list last named it, and what the live list and the two before it
// name stays whatever its age.
TEST_F(TreePublish, WhatAnOlderListNamedStaysForItsTimeAndThreeLists) {
    constexpr std::int64_t kDay = 24 * 3600;
    struct Case {
        const char* what;
        std::int64_t keepFor;
        std::vector<std::int64_t> later;  // seconds after the first list when each later list comes out
        bool kept;
    };
    const std::vector<Case> cases = {
        {"three lists within minutes", 7 * kDay, {60, 120, 180}, true},
        {"three lists, the last eight days on", 7 * kDay, {60, 8 * kDay, 8 * kDay + 60}, false},
        {"a month, but only two lists", 7 * kDay, {60, 30 * kDay}, true},
        {"kept an hour, three lists within it", 3600, {60, 1800, 3600}, true},
        {"kept an hour, three lists past it", 3600, {60, 1800, 3661}, false},
    };
    const std::int64_t start = clock;
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree());
        fs::remove(statePath());
        clock = start;
        put("data/map01.bin", kText);
        TreeOptions o = options();
        o.keepForSeconds = c.keepFor;
        const std::string firstIndex = TreeFixture::publish(o).releaseIndex;
        PublishReport last;
        for (std::size_t i = 0; i < c.later.size(); ++i) {
            clock = start + c.later[i];
            // The first later list replaces the archive; each adds a file.
            if (i == 0) put("data/map01.bin", kText + "changed");
            put("data/added" + std::to_string(added++) + ".bin", "added");
            last = TreeFixture::publish(o);
            ASSERT_TRUE(last.listWritten);
        }
        EXPECT_EQ(fs::exists(tree() + "game1/data/map01.bin.zip"), c.kept);
        // The first release index goes by the same rule as the archive.
        EXPECT_EQ(fs::exists(tree() + firstIndex), c.kept);
        EXPECT_EQ(last.removed, c.kept ? 0u : 2u);
        // Only the first list named the old archive; it was named until the second came out.
        EXPECT_EQ(last.kept, c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(last.keptUntil, start + c.later[0] + c.keepFor);
        }
    }
}

// A content change that leaves the size and the write time as they were
// (times restored by tar, cp -p or a reproducible build) is still seen.
TEST_F(TreePublish, ChangedContentIsSeenWithItsSizeAndTimeRestored) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& bytes)> replace;
    };
    auto setTimes = [](const std::string& path, const struct stat& was) {
        const timespec times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::vector<Case> cases = {
        {"written in place, its time set back",
         [&](const std::string& path, const std::string& bytes) {
             struct stat was {};
             ::stat(path.c_str(), &was);
             writeFile(path, bytes);
             setTimes(path, was);
         }},
        {"replaced by a copy with the old time",
         [&](const std::string& path, const std::string& bytes) {
             struct stat was {};
             ::stat(path.c_str(), &was);
             writeFile(path + ".new", bytes);
             setTimes(path + ".new", was);
             fs::rename(path + ".new", path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree());
        put("data/map01.bin", kText);
        publish();
        std::string other = kText;
        other[100] ^= 1;
        c.replace(game() + "data/map01.bin", other);
        for (const char* version : {"1.0", "1.1"}) {
            TreeOptions o = options();
            o.gameVersion = version;
            PublishReport report = TreeFixture::publish(o);
            if (std::string(version) == "1.0") {
                EXPECT_EQ(report.written, 1u);
                EXPECT_TRUE(report.listWritten);
            }
            EXPECT_EQ(lineOf("data\\map01.bin").substr(15, 32), md5Of(other));
            EXPECT_TRUE(unpacked(lineOf("data\\map01.bin")) == other);
        }
    }
}

// A state written by the version before, without change times and times of
// naming, is read: each file is read again, and each held file is kept its
// full time from now.
TEST_F(TreePublish, AStateFromTheVersionBeforeIsReadAndEveryFileIsReadAgain) {
    publish();
    std::string other = kText;
    other[7] ^= 1;
    struct stat was {};
    ::stat((game() + "data/map01.bin").c_str(), &was);
    writeFile(game() + "data/map01.bin", other);
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (game() + "data/map01.bin").c_str(), times, 0), 0);

    // The state as the version before wrote it: no change time, inode and
    // device per file, no time of naming per held file.
    const std::string statePath = TreeFixture::statePath();
    std::istringstream in(readFile(statePath));
    std::string older = "halvory-publish state 1\n";
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f[0] == "chunks-issued" || f[0].rfind("store", 0) == 0) continue;  // nor chunks, nor the store
        if (f[0] == "file") f.erase(f.begin() + 3, f.begin() + 6);
        if (f[0] == "held") {
            f.erase(f.begin() + 6, f.begin() + 12);  // the digest and stamp in the tree
            f.erase(f.begin() + 2);
        }
        for (std::size_t i = 0; i < f.size(); ++i) older += (i ? "\t" : "") + f[i];
        older += "\n";
    }
    writeFile(statePath, older);

    clock += 30 * 24 * 3600;
    PublishReport report = publish();
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(report.unchanged, 4u);
    EXPECT_EQ(lineOf("data\\map01.bin").substr(15, 32), md5Of(other));
    // Two more lists, a month on: the archive only the first list named stays
    // a week from the run that found no time for it.
    put("data/counter.bin", "1");
    publish();
    put("data/counter.bin", "2");
    EXPECT_EQ(publish().removed, 0u);
    EXPECT_TRUE(fs::exists(tree() + "game1/data/map01.bin.zip"));
}

// A run stopped after it wrote the list and before it saved its state leaves
// an older state behind: what the live list names still never takes other
// bytes.
TEST_F(TreePublish, ANameTheLiveListUsesNeverTakesOtherBytesWhateverTheState) {
    publish();
    const std::string statePath = TreeFixture::statePath();
    const std::string olderState = readFile(statePath);
    put("data/added.bin", "first");
    publish();
    const auto listed = look();
    ASSERT_EQ(lineOf("data\\added.bin"), "data\\added.bin|" + md5Of("first") + "|5[data/added.bin.zip]");
    writeFile(statePath, olderState);  // as if the state had not been saved

    put("data/added.bin", "second");
    publish();
    EXPECT_EQ(look()["game1/data/added.bin.zip"], listed.at("game1/data/added.bin.zip"));
    EXPECT_EQ(lineOf("data\\added.bin"),
              "data\\added.bin|" + md5Of("second") + "|6[data/added.bin." + md5Of("second").substr(0, 16) + ".zip]");
    EXPECT_TRUE(unpacked(lineOf("data\\added.bin")) == "second");
}

// An empty file is listed and served, archived or as it is, and a republish
// leaves both alone.
TEST_F(TreePublish, AnEmptyFileIsPublishedArchivedAndAsItIs) {
    put("data/empty.cfg", "");
    TreeOptions o = options();
    o.unpacked.push_back("data/empty.cfg");
    TreeFixture::publish(o);
    const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_EQ(lineOf("data\\empty.cfg"), "data\\empty.cfg|" + emptyMd5 + "|0");
    EXPECT_EQ(lineOf("empty.txt"), "empty.txt|" + emptyMd5 + "|0[empty.txt.zip]");
    ASSERT_TRUE(fs::is_regular_file(tree() + "game1/data/empty.cfg"));
    EXPECT_EQ(fs::file_size(tree() + "game1/data/empty.cfg"), 0u);
    auto entries = readZip(readFile(tree() + "game1/empty.txt.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "empty.txt");
    EXPECT_EQ(entries[0].bytes, "");

    const auto published = look();
    PublishReport again = TreeFixture::publish(o);
    EXPECT_EQ(again.written, 0u);
    EXPECT_FALSE(again.listWritten);
    EXPECT_EQ(look(), published);
}

// A signed list expires (30 days unless told), so a server that keeps
// serving it is noticed; an unchanged publish renews it once half its time
// has passed, and a list dated beyond this computer's clock is signed again
// at the clock's time rather than carried on.
TEST_F(TreePublish, TheListExpiresAndIsRenewedAndAFutureDateIsNotCarriedOn) {
    const std::int64_t day = 24 * 3600;
    auto statement = [&] {
        auto reading = readSignedStatement(readFile(tree() + "filelist.dat.sig"), listKey.publicKeyBase64(),
                                           StatementRole::FileList);
        EXPECT_TRUE(reading.statement) << reading.problem;
        return reading.statement.value_or(SignedStatement{});
    };
    publish();
    const SignedStatement first = statement();
    EXPECT_EQ(first.issued, clock);
    EXPECT_EQ(first.expires, clock + 30 * day);

    clock += 10 * day;
    publish();
    EXPECT_EQ(statement(), first);  // unchanged: not signed again yet

    clock += 10 * day;
    publish();
    EXPECT_EQ(statement().issued, clock);
    EXPECT_EQ(statement().expires, clock + 30 * day);

    TreeOptions never = options();
    never.expiresAfterSeconds = 0;
    TreeFixture::publish(never);
    EXPECT_EQ(statement().expires, std::nullopt);

    // A clock once set years ahead signed the tree's list.
    const std::int64_t honest = clock;
    clock += 400 * day;
    put("data/map01.bin", "changed");
    publish();
    ASSERT_EQ(statement().issued, clock);
    clock = honest;
    put("data/map01.bin", "changed again");
    publish();
    EXPECT_GE(statement().issued, honest);
    EXPECT_LT(statement().issued, honest + day);
}

// Whoever may write the tree cannot choose what the next publish signs: an
// archive changed there behind the publisher, whether its state is kept or
// lost, is found by its digest, reported and written again; and the state
// may not lie inside the tree.
TEST_F(TreePublish, AFileChangedInTheTreeIsWrittenAgainNeverSignedAsItIs) {
    publish();
    const std::string name = "game1/data/maps/file1.bin.zip";
    const std::string honest = readFile(tree() + name);
    std::string forged = honest;
    forged[forged.size() / 2] ^= 1;  // the same size
    for (bool stateLost : {false, true}) {
        SCOPED_TRACE(stateLost ? "state lost" : "state kept");
        if (stateLost) fs::remove(statePath());
        writeFile(tree() + name, forged);
        PublishReport report = publish();
        EXPECT_EQ(readFile(tree() + name), honest);
        EXPECT_THAT(report.changes, Contains(HasSubstr("rewrite " + name + " (it changed in the tree")));
        EXPECT_EQ(report.written, 1u);
    }
    TreeOptions inside = options();
    inside.stateFile = tree() + "private/state";
    EXPECT_THROW(TreeFixture::publish(inside), PublishError);
}
