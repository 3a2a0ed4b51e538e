/*
 * Checks how the update engine reads, edits and writes its three local text lists: game files with
 * digests, zips, and downloaded parts. Most tests put list files in a temporary folder, load them,
 * change the entries through engine calls, and compare a snapshot or the saved bytes with exact
 * expectations. The loading test also reads the log, because a rejected line shows up there and
 * not as a failed load. Splitting a line into its fields is tested on its own, without the engine.
 */
#include "tests/support/temp_folder.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct ListsFixture : testing::Test {
    // The engine is built from state and log, so both must stay declared before it: members are
    // constructed in this order and destroyed in reverse.
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
    }
    // Flushes first, so that messages still buffered are in the file when it is read back.
    std::string logText() {
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }
};

}  // namespace

// A bar ends the field before it, and nothing is added for an empty rest. So "a||" gives "a" and
// one empty field, not two, and an empty line gives no fields at all.
TEST(SplitFields, CutsAtEveryBarButNotAfterATrailingOne) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a||c", {"a", "", "c"}},
        {"a|b|c|", {"a", "b", "c"}},
        {"a|b", {"a", "b"}},
        {"|a", {"", "a"}},
        {"a||", {"a", ""}},
        {"", {}},
        {"whole line", {"whole line"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitFields(c.line), c.fields) << c.line;
}

TEST_F(ListsFixture, LoadsGoodLinesAndLogsBadOnesWithTheirLineNumbers) {
    writeFile(dir / "GameFileList.txt",
              "data\\a.bin|0123456789abcdef0123456789abcdef|132539328001234567\r\n"
              "\r\n"
              "a|b\r\n"
              "a|b|7|\n"
              "t|m|123abc\n"
              "t|m|abc\n"
              "t|m|99999999999999999999999\n"
              "..\\..\\x|m|1\n"
              "|m|5\n");
    writeFile(dir / "ZipList.txt", "data/a.bin.zip\r\n\r\ndata/a.bin.zip\n/etc/shadow\n");
    writeFile(dir / "DownloadedParts.txt",
              "data/a.bin.zip|0-2097151|55\r\n"
              "x.zip||5\n"
              "x.zip|0-1\n"
              "x.zip|0-1|never\n"
              "../x.zip|0-1|5\n");
    engine.loadLocalLists(dir.path());

    LocalLists lists = engine.snapshot();
    ASSERT_EQ(lists.gameFiles.size(), 4U);
    EXPECT_EQ(lists.gameFiles[0].name, "data\\a.bin");
    EXPECT_EQ(lists.gameFiles[0].writeTime, 132539328001234567ULL);
    EXPECT_EQ(lists.gameFiles[1].writeTime, 7U);
    EXPECT_EQ(lists.gameFiles[2].writeTime, 123U);
    EXPECT_EQ(lists.gameFiles[3].name, "");
    EXPECT_EQ(lists.zips, (std::vector<std::string>{"data/a.bin.zip", "data/a.bin.zip"}));
    ASSERT_EQ(lists.downloadedParts.size(), 1U);
    EXPECT_EQ(lists.downloadedParts[0].range, "0-2097151");

    std::string text = logText();
    for (const char* expected : {
             "] Error loading game file list: line 3 incorrect number fields.\n",
             "] Error loading game file list: line 6 incorrect write date.\n",
             "] Error loading game file list: line 7 incorrect write date.\n",
             "] Error loading game file list: line 8 refused name '..\\..\\x'.\n",
             "] Error loading zip list: line 4 refused name '/etc/shadow'.\n",
             "] Error loading downloaded parts list: line 3 incorrect number fields.\n",
             "] Error loading downloaded parts list: line 4 incorrect write date.\n",
             "] Error loading downloaded parts list: line 5 refused name '../x.zip'.\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    EXPECT_EQ(text.find("line 2 "), std::string::npos);  // blank lines are skipped silently
}

TEST_F(ListsFixture, MissingFilesLeaveEmptyListsAndEmptyListsSaveAsEmptyFiles) {
    engine.loadLocalLists(dir.path());
    EXPECT_TRUE(engine.snapshot().gameFiles.empty());
    engine.saveLocalLists(dir.path());
    for (const char* name : {"GameFileList.txt", "ZipList.txt", "DownloadedParts.txt"}) {
        // The size comes from stat so that a file that was never created fails the test instead of
        // passing for an empty one.
        struct stat info {};
        ASSERT_EQ(::stat((dir / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_size, 0) << name;
    }
}

TEST_F(ListsFixture, SavesWithCrLfAndTheArchivesCurrentTimes) {
    writeFile(dir / "data/a.bin.zip", "partial");
    // Saved times count 100 ns ticks from 1601, which is 11644473600 s before the Unix epoch:
    // (1609459200 + 11644473600) * 10000000 = 132539328000000000.
    struct timespec times[2] = {{1609459200, 0}, {1609459200, 0}};
    ::utimensat(AT_FDCWD, (dir / "data/a.bin.zip").c_str(), times, 0);

    engine.rememberDigest("data\\a.bin", "0123456789abcdef0123456789abcdef", 42);
    engine.addToZipList("data/a.bin.zip");
    engine.addToZipList("b.zip");
    engine.recordPart("data/a.bin.zip", ByteRange{0, 2097151});
    // No such archive exists in the folder, so its entry is saved with time 0 and is not dropped.
    engine.recordPart("gone.zip", ByteRange{0, 9});
    engine.saveLocalLists(dir.path());

    EXPECT_EQ(readFile(dir / "GameFileList.txt"), "data\\a.bin|0123456789abcdef0123456789abcdef|42\r\n");
    EXPECT_EQ(readFile(dir / "ZipList.txt"), "data/a.bin.zip\r\nb.zip\r\n");
    EXPECT_EQ(readFile(dir / "DownloadedParts.txt"),
              "data/a.bin.zip|0-2097151|132539328000000000\r\ngone.zip|0-9|0\r\n");

    UpdateEngine reloaded{state, log};
    reloaded.loadLocalLists(dir.path());
    EXPECT_EQ(reloaded.snapshot().zips, engine.snapshot().zips);
    ASSERT_EQ(reloaded.snapshot().downloadedParts.size(), 2U);
    EXPECT_EQ(reloaded.snapshot().downloadedParts[0].writeTime, 132539328000000000ULL);
}

TEST_F(ListsFixture, AListThatCannotBeWrittenKeepsItsOldContentAndTheOthersAreWritten) {
    writeFile(dir / "ZipList.txt", "old.zip\r\n");
    ::mkdir((dir / "GameFileList.txt").c_str(), 0755);  // something in the way
    engine.addToZipList("new.zip");
    engine.saveLocalLists(dir.path());
    // The old entry was never loaded into the engine, so saving replaces the file's content and
    // does not merge with it.
    EXPECT_EQ(readFile(dir / "ZipList.txt"), "new.zip\r\n");
    EXPECT_EQ(readFile(dir / "DownloadedParts.txt"), "");
}

TEST_F(ListsFixture, RememberDigestUpdatesTheFirstEntryOrAddsOne) {
    writeFile(dir / "GameFileList.txt", "a|old|1\r\na|second|2\r\n");
    engine.loadLocalLists(dir.path());
    engine.rememberDigest("a", "new", 5);
    engine.rememberDigest("b", "bee", 6);
    auto games = engine.snapshot().gameFiles;
    ASSERT_EQ(games.size(), 3U);
    EXPECT_EQ(games[0].md5, "new");
    EXPECT_EQ(games[0].writeTime, 5U);
    EXPECT_EQ(games[1].md5, "second");
    EXPECT_EQ(games[2].name, "b");

    for (const char* name : {"x", "y", "x"}) engine.addToZipList(name);
    // Only the first match goes: x, y, x becomes y, x.
    EXPECT_TRUE(engine.removeOneFromZipList("x"));
    EXPECT_EQ(engine.snapshot().zips, (std::vector<std::string>{"y", "x"}));
    EXPECT_FALSE(engine.removeOneFromZipList("z"));
}

TEST_F(ListsFixture, PartEntriesLeaveByPartOrByArchiveAndTheRestKeepTheirOrder) {
    writeFile(dir / "DownloadedParts.txt",
              "a.zip|0-9|1\r\nb.zip|0-9|2\r\na.zip|10-19|3\r\na.zip|0-9|4\r\nb.zip|10-19|5\r\n");
    engine.loadLocalLists(dir.path());
    EXPECT_EQ(engine.recordedPartTime("a.zip", ByteRange{0, 9}), 1U);  // the first of two
    EXPECT_EQ(engine.recordedPartTime("a.zip", ByteRange{20, 29}), std::nullopt);

    // Removes one matching entry, the one with time 1, so the next lookup finds the duplicate with
    // time 4.
    engine.forgetPart("a.zip", ByteRange{0, 9});
    EXPECT_EQ(engine.recordedPartTime("a.zip", ByteRange{0, 9}), 4U);
    engine.recordPart("b.zip", ByteRange{20, 29});
    // Success drops all three b.zip parts, including the one just recorded, and puts the archive
    // on the zip list; the failed c.zip is not added.
    engine.finishDownload("b.zip", true);
    engine.finishDownload("c.zip", false);

    LocalLists lists = engine.snapshot();
    std::vector<std::string> left;
    for (const auto& entry : lists.downloadedParts)
        left.push_back(entry.archiveName + "|" + entry.range + "|" + std::to_string(entry.writeTime));
    EXPECT_EQ(left, (std::vector<std::string>{"a.zip|10-19|3", "a.zip|0-9|4"}));
    EXPECT_EQ(lists.zips, (std::vector<std::string>{"b.zip"}));
}
