/*
 * Writes small zip archives into a temporary game folder, unpacks them and checks what is left on
 * disk, on the engine's lists, in the progress meter and in the log. A test first writes the
 * archive, then describes it with record() and passes that to unpackArchive. An archive that packs
 * a single file must hold the record's own file with its size and digest, and is removed once
 * dealt with; a resource archive is unpacked where it lies and stays. Content goes to a scratch
 * file ending in ".unpacking" first, so the tests look for leftovers under that name too. The last
 * two tests script the disk's failures with FillingDisk, once after the download and once beside
 * it.
 */
#include "update/archive_unpack.h"
#include "tests/support/filling_disk.h"
#include "tests/support/md5_hex.h"
#include "tests/support/temp_folder.h"
#include "tests/update/update_run_fixture.h"
#include "update/md5_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// The order of the members matters: engine refers to state and log, and unpack to engine, and
// members are built in the order they are declared. They are destroyed in reverse, so the folder
// goes after the log that writes into it.
struct UnpackFixture : testing::Test {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    int diskQuestions = 0;
    // The comma counts the question and then answers false, so a full disk in these tests means
    // giving up.
    ArchiveUnpack unpack{engine, {[this] { return ++diskQuestions, false; }}};

    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
        state.endpoints.gameFolder.set(dir / "game/");
    }
    std::string game(const std::string& name) const { return dir / ("game/" + name); }
    // With inArchive the record's file is packed inside the archive; without it the archive is
    // itself the listed file. The name is written with backslashes, while archiveName is given as
    // the test needs it, since its slashes decide where the entries go.
    std::unique_ptr<FileRecord> record(const std::string& name, const std::string& archiveName, bool inArchive,
                                       std::uint64_t size = 0) {
        auto r = std::make_unique<FileRecord>();
        r->size = size;
        r->name = name;
        r->archiveName = archiveName;
        r->from = inArchive ? FetchFrom::Archive : FetchFrom::ResourceArchive;
        return r;
    }
    std::string logText() {
        // Lines still held in the log's buffer would be missing from the file read next.
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }
};

// Adds an entry that claims to be a symbolic link.
void addSymlinkEntry(const std::string& path, const std::string& name, const std::string& target) {
    int error = 0;
    // Without ZIP_CREATE this opens an existing archive only, so the zip has to be written before
    // an entry is added.
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only in zip_close,
    // so target has to live until then.
    zip_source_t* data = zip_source_buffer(archive, target.data(), target.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), data, 0);
    // Zip keeps a Unix file mode in the upper 16 bits of the external attributes, hence the shift.
    // The entry's data is the path the link points to.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

TEST(ArchiveUnpackNames, DestinationFollowsTheArchiveNamesBackslashes) {
    // Forward slashes give the game folder itself, as the entries of such an archive bring their
    // own path. Backslashes give the folder the archive lies in.
    EXPECT_EQ(ArchiveUnpack::destinationOf("/g/", "data/x.bin.zip"), "/g/");
    EXPECT_EQ(ArchiveUnpack::destinationOf("/g/", "data\\Resource\\ui.zip"), "/g/data/Resource/");
    // Refused are absolute paths, steps to a parent folder, backslashes, drive letters, the empty
    // name and empty parts between slashes. One slash at the end is allowed below, as folder
    // entries are written that way.
    for (const char* bad : {"/etc/x", "../x", "a/../../x", "a\\b", "C:/x", "", "a//b"})
        EXPECT_FALSE(ArchiveUnpack::isSafeEntryName(bad)) << bad;
    for (const char* good : {"data/x.bin", "ui/", "ui/icons/a.png", "x"})
        EXPECT_TRUE(ArchiveUnpack::isSafeEntryName(good)) << good;
}

TEST_F(UnpackFixture, SingleFileArchiveIsUnpackedDigestedAndRemoved) {
    UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", "hello"}});
    engine.addToZipList("data/x.bin.zip");
    // Listed twice on purpose: unpacking has to take every copy of the name off the list, not just
    // the first.
    engine.addToZipList("data/x.bin.zip");
    auto r = record("data\\x.bin", "data/x.bin.zip", true, 5);
    // The listed digest is in capitals and the stored one in small letters, so the comparison must
    // not depend on case.
    r->md5 = "5D41402ABC4B2A76B9719D911017C592";
    unpack.unpackArchive(*r);
    EXPECT_EQ(readFile(game("data/x.bin")), "hello");
    EXPECT_FALSE(fs::exists(game("data/x.bin.zip")));
    LocalLists lists = engine.snapshot();
    EXPECT_TRUE(lists.zips.empty());
    ASSERT_EQ(lists.gameFiles.size(), 1U);
    EXPECT_EQ(lists.gameFiles[0].name, "data\\x.bin");
    EXPECT_EQ(lists.gameFiles[0].md5, "5d41402abc4b2a76b9719d911017c592");
    // The meter counts unpacked bytes, here the 5 of "hello".
    EXPECT_EQ(state.progress.meter.get(), 5U);
}

TEST_F(UnpackFixture, AnEntryWithoutTheListedDigestIsNotInstalled) {
    UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", "swapped content"}});
    // The content is exactly 15 bytes long, so it passes the size check and only the digest can
    // refuse it.
    auto r = record("data\\x.bin", "data/x.bin.zip", true, 15);
    r->md5 = "5d41402abc4b2a76b9719d911017c592";
    unpack.unpackArchive(*r);
    EXPECT_FALSE(fs::exists(game("data/x.bin")));
    EXPECT_FALSE(fs::exists(game("data/x.bin.unpacking")));
    EXPECT_FALSE(fs::exists(game("data/x.bin.zip")));  // fetched again by the next run
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());
    EXPECT_NE(logText().find("entry 'data/x.bin' has the digest "), std::string::npos);
}

TEST_F(UnpackFixture, ResourceArchiveUnpacksWhereItLiesWithFoldersAndEmptyEntries) {
    // Names ending in a slash are folders. An empty entry without the slash still has to become a
    // file.
    UpdateRunFixture::writeZip(game("data/Resource/ui.zip"),
                               {{"ui/", ""}, {"ui/icons/", ""}, {"ui/icons/a.png", "png"}, {"ui/empty.txt", ""}});
    auto r = record("data\\Resource\\ui.zip", "data\\Resource\\ui.zip", false);
    unpack.unpackArchive(*r);
    EXPECT_EQ(readFile(game("data/Resource/ui/icons/a.png")), "png");
    EXPECT_TRUE(fs::exists(game("data/Resource/ui/empty.txt")));
    // The archive is itself the listed file here, so it stays, and its entries are not added to
    // the list of game files.
    EXPECT_TRUE(fs::exists(game("data/Resource/ui.zip")));
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());
}

TEST_F(UnpackFixture, RefusesEntriesThatWouldLeaveTheFolder) {
    const std::string archive = game("data/Resource/evil.zip");
    UpdateRunFixture::writeZip(
        archive,
        {{"../../outside.txt", "x"}, {"/tmp/absolute-from-zip.txt", "x"}, {"ui\\back.txt", "x"}, {"fine.txt", "fine"}});
    // Added after writeZip has finished, since that helper is given only names and contents and
    // the link needs a file mode.
    addSymlinkEntry(archive, "link", "/etc");
    auto r = record("data\\Resource\\evil.zip", "data\\Resource\\evil.zip", false);
    unpack.unpackArchive(*r);
    EXPECT_EQ(readFile(game("data/Resource/fine.txt")), "fine");
    // Two steps up from data/Resource end in the game folder, so the file is looked for there as
    // well as in the folder above.
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    EXPECT_FALSE(fs::exists(game("outside.txt")));
    EXPECT_FALSE(fs::exists("/tmp/absolute-from-zip.txt"));
    EXPECT_FALSE(fs::exists(game("data/Resource/ui\\back.txt")));
    // exists follows a link and answers for its target, so the link itself is asked about
    // separately.
    EXPECT_FALSE(fs::is_symlink(game("data/Resource/link")));
    EXPECT_FALSE(fs::exists(game("data/Resource/link")));
    std::string text = logText();
    // Each refused entry is logged under its own name, while fine.txt from the same archive is
    // still installed.
    for (const char* name : {"'../../outside.txt'", "'/tmp/absolute-from-zip.txt'", "'ui\\back.txt'", "'link'"})
        EXPECT_NE(text.find(std::string("refused entry ") + name), std::string::npos) << name;
}

TEST_F(UnpackFixture, ASingleFileArchiveInstallsOnlyTheRecordsOwnFile) {
    // Each entry carries the record's digest, so only the name can stop it.
    struct Case {
        const char* entry;
        const char* refusal;
    } cases[] = {
        {"halvory-launcher", "it names one of the launcher's own files."},
        {"./lang.ini", "it names one of the launcher's own files."},
        {"data/other.bin", "it is not the file 'data\\x.bin'."},
    };
    for (const auto& c : cases) {
        UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{c.entry, "hello"}});
        auto r = record("data\\x.bin", "data/x.bin.zip", true, 5);
        // This is the digest of "hello", and the size of 5 fits too.
        r->md5 = "5d41402abc4b2a76b9719d911017c592";
        unpack.unpackArchive(*r);
        // The log grows from case to case, so the text searched for includes the entry's name and
        // cannot be met by an earlier refusal.
        EXPECT_NE(logText().find(std::string("refused entry '") + c.entry + "': " + c.refusal), std::string::npos)
            << c.entry;
    }
    // The record's own name is in the list as well: a refused entry must not be installed under it
    // either.
    for (const char* name : {"halvory-launcher", "lang.ini", "data/other.bin", "data/x.bin"})
        EXPECT_FALSE(fs::exists(game(name))) << name;
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());
}

TEST_F(UnpackFixture, AResourceArchiveCannotNameTheLaunchersOwnFiles) {
    // The launcher's names are refused in a subfolder and as a folder entry too, not only as files
    // at the top.
    UpdateRunFixture::writeZip(game("ui.zip"), {{"halvory-launcher.conf", "evil"},
                                                {"Redist/Halvory Launcher_old.exe", "evil"},
                                                {"accounts.ini/", ""},
                                                {"fine.txt", "fine"}});
    auto r = record("ui.zip", "ui.zip", false);
    unpack.unpackArchive(*r);
    EXPECT_EQ(readFile(game("fine.txt")), "fine");
    for (const char* name : {"halvory-launcher.conf", "Redist/Halvory Launcher_old.exe", "accounts.ini"})
        EXPECT_FALSE(fs::exists(game(name))) << name;
    EXPECT_NE(
        logText().find("refused entry 'Redist/Halvory Launcher_old.exe': it names one of the launcher's own files."),
        std::string::npos);
}

TEST_F(UnpackFixture, AnEntryDeclaringAnotherSizeThanItsRecordWritesNothing) {
    // 1 MiB of zeros squeezes into a few KiB: a record of 29 bytes must not
    // let it reach the disk.
    UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", std::string(1 << 20, '\0')}});
    // The declared size, 1 << 20 or 1048576 bytes, is compared with the record's 29 before
    // anything is written, so there is no scratch file and the meter stays at 0.
    auto r = record("data\\x.bin", "data/x.bin.zip", true, 29);
    unpack.unpackArchive(*r);
    EXPECT_FALSE(fs::exists(game("data/x.bin")));
    EXPECT_FALSE(fs::exists(game("data/x.bin.unpacking")));
    EXPECT_EQ(state.progress.meter.get(), 0U);
    EXPECT_NE(logText().find("refused entry 'data/x.bin': it declares 1048576 bytes instead of 29."),
              std::string::npos);
}

TEST_F(UnpackFixture, ADamagedEntryLeavesNoFileUnderItsName) {
    const std::string archive = game("data/x.bin.zip");
    std::string content;
    // The numbers vary the lines, so the compressed data stays long enough to be damaged in its
    // middle. A line has at least 7 characters, so i stays below 42858 and i * i still fits an
    // int.
    for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i * i % 977) + "\n";
    UpdateRunFixture::writeZip(archive, {{"data/x.bin", content}});
    // Flip bytes in the middle of the compressed data.
    std::string bytes = readFile(archive);
    // Only 64 bytes in the middle change. The directory at the end of the zip stays whole, so the
    // archive still opens and the damage shows only while the entry is read.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    writeFile(archive, bytes);
    // An older file under the entry's name has to survive, as it is replaced only by a scratch
    // file that was written in full.
    writeFile(game("data/x.bin"), "old but whole");

    auto r = record("data\\x.bin", "data/x.bin.zip", true, content.size());
    unpack.unpackArchive(*r);
    EXPECT_TRUE(readFile(game("data/x.bin")) == "old but whole");
    EXPECT_FALSE(fs::exists(game("data/x.bin.unpacking")));
    EXPECT_NE(logText().find("error: Corrupted zip file."), std::string::npos);
    EXPECT_EQ(diskQuestions, 0);  // a damaged archive is no full disk
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());
    EXPECT_FALSE(fs::exists(archive));  // removed, so the next run fetches it again
}

TEST_F(UnpackFixture, UnreadableArchiveIsLoggedAndASingleFileOneRemoved) {
    writeFile(game("data/x.bin.zip"), "this is no zip");
    auto r = record("data\\x.bin", "data/x.bin.zip", true);
    unpack.unpackArchive(*r);
    // Only the beginning of the message is compared; the reason that follows is left open.
    EXPECT_NE(logText().find("Unpacking file '" + game("data/x.bin.zip") + "' error: "), std::string::npos);
    EXPECT_FALSE(fs::exists(game("data/x.bin.zip")));
    EXPECT_FALSE(fs::exists(game("data/x.bin")));
}

TEST_F(UnpackFixture, CancelKeepsTheArchiveAndItsPlaceOnTheZipList) {
    UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", UpdateRunFixture::pattern(500000)}});
    engine.addToZipList("data/x.bin.zip");
    // Set before the unpacking starts. Unlike a damaged archive, a cancelled one is kept with its
    // place on the zip list, so it can still be unpacked later.
    state.stops.cancelTransfers = true;
    auto r = record("data\\x.bin", "data/x.bin.zip", true, 500000);
    unpack.unpackArchive(*r);
    EXPECT_TRUE(fs::exists(game("data/x.bin.zip")));
    EXPECT_FALSE(fs::exists(game("data/x.bin")));
    EXPECT_EQ(engine.snapshot().zips.size(), 1U);
}

// The disk fills up in the middle of an entry: a write that landed partly
// is written again at its place, the question is asked once per stall, the
// retries wait longer and longer, and what is installed is byte for byte
// the entry, or nothing when the player gives up.
TEST_F(UnpackFixture, AFullDiskNeverLeavesExtraBytesAndAsksOncePerStall) {
    // Three full chunks and a shorter one, so that a stall can fall on the first chunk, on a later
    // one or within one.
    std::string content(3 * kUnpackChunk + 1234, '\0');
    // i * 7 alone would repeat every 256 bytes, and a chunk written at a wrong offset could then
    // look right. Adding i / 251 shifts the pattern as it goes on.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    struct Case {
        const char* name;
        // What the writes to the scratch file do, in order: a number is how many bytes land, and 0
        // is a full disk. Once the steps are used up, writes succeed in full.
        std::vector<long> steps;
        bool answer;
        int questions;
        // The wait starts at 500 ms and doubles while the same stall lasts: two full writes give
        // 500 + 1000 = 1500, three give 3500. In "two stalls" a chunk gets through in between, so
        // the second stall starts again at 500.
        std::vector<std::chrono::milliseconds> pauses;  // within the sleeps asked for, summed per stall
    } cases[] = {
        {"short, then full twice", {100000, 0, 0}, true, 1, {std::chrono::milliseconds(1500)}},
        {"full at a later chunk, then freed",
         {static_cast<long>(kUnpackChunk), 0, 0, 0},
         true,
         1,
         {std::chrono::milliseconds(3500)}},
        {"two stalls",
         {0, static_cast<long>(kUnpackChunk), 7, 0},
         true,
         2,
         {std::chrono::milliseconds(500), std::chrono::milliseconds(500)}},
        {"given up", {4096, 0}, false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillingDisk disk(".unpacking", c.steps);
        // A case that gives up leaves the stop set, so each case starts by clearing it.
        engine.runStop().clear();
        int questions = 0;
        std::chrono::milliseconds slept{0};
        std::vector<std::chrono::milliseconds> pauses;
        ArchiveUnpack::Hooks hooks;
        hooks.confirmDiskSpace = [&] {
            ++questions;
            // Sleeps counted up to now belong to the stall before this question. At the first
            // question there are none, so nothing is added.
            if (slept.count() > 0) pauses.push_back(slept);
            slept = {};
            return c.answer;
        };
        // Adds up the pauses instead of waiting, so the test takes no real time for them.
        hooks.diskSpaceWait.sleep = [&](std::chrono::milliseconds pause) { slept += pause; };
        ArchiveUnpack diskFilling(engine, hooks);
        std::filesystem::remove(game("data/x.bin"));
        UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", content}});
        auto r = record("data\\x.bin", "data/x.bin.zip", true, content.size());
        r->md5 = md5Hex(content);
        diskFilling.unpackArchive(*r);
        // No question follows the last stall, so its sum is added here. When the player gives up
        // nothing was slept and the list stays empty.
        if (slept.count() > 0) pauses.push_back(slept);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(pauses, c.pauses);
        if (c.answer) {
            EXPECT_TRUE(readFile(game("data/x.bin")) == content) << "installed bytes differ";
            ASSERT_FALSE(engine.snapshot().gameFiles.empty());
            // The engine keeps the files of the earlier cases, so this case's file is the last
            // one.
            EXPECT_EQ(engine.snapshot().gameFiles.back().md5, md5Hex(content));
        } else {
            EXPECT_FALSE(fs::exists(game("data/x.bin")));
            EXPECT_EQ(engine.runStop().cause(), StopCause::NoDiskSpace);
        }
        EXPECT_FALSE(fs::exists(game("data/x.bin.unpacking")));
    }
}

// Beside the download an archive read through keeps its place on the zip
// list and on disk, and the meter is the download's; letGo ends it. A write
// that fails asks nothing (the download asks for itself): the archive is
// given back as it was, with no file under the entry's name.
TEST_F(UnpackFixture, BesideTheDownloadTheArchiveWaitsForLetGoAndAFailedWriteGivesItBack) {
    const std::string content(2 * kUnpackChunk + 77, 'k');
    struct Case {
        const char* name;
        std::vector<long> steps;  // of the writes to the entry's scratch file
        // Whether unpackArchive leaves the archive for later instead of reading it through.
        bool givenBack;
        bool opens = true;  // the archive can be read as one
    } cases[] = {
        {"written", {}, false},
        {"the disk is full", {0}, true},
        {"short, then full", {static_cast<long>(kUnpackChunk / 2), 0}, true},
        {"it cannot be opened (for want of descriptors, say)", {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillingDisk disk(".unpacking", c.steps);
        engine.runStop().clear();
        state.progress.meter.set(0);
        fs::remove(game("data/x.bin"));
        UpdateRunFixture::writeZip(game("data/x.bin.zip"), {{"data/x.bin", content}});
        // Overwrites the zip just written with text that cannot be opened as an archive.
        if (!c.opens) writeFile(game("data/x.bin.zip"), "no zip yet");
        // Each call takes one copy of the name off the list and returns false when none is left.
        // Cases that give the archive back leave theirs behind.
        while (engine.removeOneFromZipList("data/x.bin.zip")) {
        }
        engine.addToZipList("data/x.bin.zip");
        // The true at the end selects the mode beside the download. The question would be answered
        // with yes here, but diskQuestions has to stay 0, as this mode does not ask.
        ArchiveUnpack beside(engine, {[this] { return ++diskQuestions, true; }, {}, true});
        auto r = record("data\\x.bin", "data/x.bin.zip", true, content.size());
        r->md5 = md5Hex(content);

        const ArchiveUnpack::Unpacked unpacked = beside.unpackArchive(*r);
        EXPECT_EQ(unpacked.givenBack, c.givenBack);
        EXPECT_EQ(unpacked.readThrough, !c.givenBack);
        // Failing to open or write here is not blamed on the archive, so the record is not marked
        // as damaged.
        EXPECT_FALSE(r->damaged);
        EXPECT_EQ(diskQuestions, 0);
        EXPECT_FALSE(engine.runStop().requested());
        EXPECT_EQ(state.progress.meter.get(), 0U);
        EXPECT_FALSE(fs::exists(game("data/x.bin.unpacking")));
        // Holds for both outcomes: even an archive that was read through keeps its file and its
        // list entry until letGo.
        EXPECT_TRUE(fs::exists(game("data/x.bin.zip")));
        EXPECT_EQ(engine.snapshot().zips, std::vector<std::string>{"data/x.bin.zip"});
        if (c.givenBack) {
            EXPECT_FALSE(fs::exists(game("data/x.bin")));
            EXPECT_NE(logText().find("it is unpacked once the download is over."), std::string::npos);
            continue;
        }
        // The bytes written, two chunks and 77 here, are reported in the result because the meter
        // belongs to the download.
        EXPECT_EQ(unpacked.written, content.size());
        EXPECT_TRUE(readFile(game("data/x.bin")) == content);
        beside.letGo(*r);
        EXPECT_FALSE(fs::exists(game("data/x.bin.zip")));
        EXPECT_TRUE(engine.snapshot().zips.empty());
    }
}
