// The journal of finished parts: what a crash leaves behind, and how the
// next launch takes it into the local lists.
#include "platform/file_operations.h"
#include "tests/support/temp_folder.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct JournalFixture : testing::Test {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
    }
    std::string logText() const { return readFile(dir / "LauncherLog.txt"); }
    std::string journalPath() const { return dir / "DownloadedParts.journal"; }
};

}  // namespace

TEST_F(JournalFixture, ALineReachesTheFileOnlyAtAFlushAndDiscardRemovesIt) {
    writeFile(dir / "a.zip", std::string(10, 'a'));
    PartsJournal journal;
    journal.open(journalPath());
    journal.partWritten("a.zip", ByteRange{0, 9}, 10, openNoFollow(dir / "a.zip", O_RDONLY));
    journal.zipListed("a.zip");
    EXPECT_FALSE(fs::exists(journalPath()));
    EXPECT_TRUE(journal.flush());
    EXPECT_EQ(readFile(journalPath()), "part|a.zip|0-9|10\r\nzip|a.zip\r\n");
    journal.partWritten("b.zip", ByteRange{0, 1}, 2, {});
    EXPECT_TRUE(journal.flush());
    EXPECT_EQ(readFile(journalPath()), "part|a.zip|0-9|10\r\nzip|a.zip\r\npart|b.zip|0-1|2\r\n");
    journal.discard();
    EXPECT_FALSE(fs::exists(journalPath()));
    // Noted after the lists were saved: a new journal.
    journal.partWritten("c.zip", ByteRange{0, 1}, 2, {});
    journal.flush();
    EXPECT_EQ(readFile(journalPath()), "part|c.zip|0-1|2\r\n");
}

TEST_F(JournalFixture, ReadingSkipsTornAndRefusedLines) {
    writeFile(journalPath(),
              "part|a.zip|0-9|10\r\n"
              "part|..\\x|0-9|10\r\n"            // leaves the folder
              "part|LauncherLog.txt|0-9|10\r\n"  // the launcher's own
              "part|b.zip|0-9|1x\r\n"            // no size
              "zip|a.zip\r\n"
              "part|c.zip|0-9|10\n"  // no CR: not whole
              "part|d.zip|0-");      // cut by the crash
    JournalEntries entries = readPartsJournal(journalPath(), log);
    ASSERT_TRUE(entries.found);
    ASSERT_EQ(entries.parts.size(), 1U);
    EXPECT_EQ(entries.parts[0].name, "a.zip");
    EXPECT_EQ(entries.parts[0].size, 10U);
    EXPECT_EQ(entries.zips, std::vector<std::string>{"a.zip"});
    for (int line : {2, 3, 4})
        EXPECT_NE(logText().find("Journal: line " + std::to_string(line) + " refused."), std::string::npos);
    for (int line : {6, 7})
        EXPECT_NE(logText().find("Journal: line " + std::to_string(line) + " is torn."), std::string::npos);
    EXPECT_FALSE(readPartsJournal(dir / "none", log).found);
}

// The launch after a crash: journalled parts join the saved ones while their
// file is still the one written (a regular file of the journalled size), and
// every part of such a file takes its current write time, since the later
// parts changed it.
TEST_F(JournalFixture, TheNextLaunchMergesWhatStillHoldsAndRemovesTheJournal) {
    const std::string game = dir / "game/";
    fs::create_directories(game + "data");
    writeFile(game + "data/a.zip", std::string(4000, 'a'));  // written on, then the crash
    writeFile(game + "data/b.zip", std::string(10, 'b'));    // shorter than journalled: recreated since
    writeFile(game + "data/r.zip", "r");                     // a resource archive put in place
    writeFile(game + "DownloadedParts.txt",
              "data/a.zip|0-999|1\r\n"       // saved before the crash, its time since outdated
              "data/other.zip|0-9|77\r\n");  // untouched by the crash
    writeFile(game + "DownloadedParts.journal",
              "part|data/a.zip|1000-1999|4000\r\n"
              "part|data/a.zip|0-999|4000\r\n"
              "part|data/b.zip|0-9|20\r\n"
              "part|data/gone.zip|0-9|10\r\n"
              "zip|data/r.zip\r\n"
              "zip|data/gone.zip\r\n");
    UpdateEngine engine(state, log);
    engine.loadLocalLists(game);

    const std::string now = std::to_string(lastWriteTime(game + "data/a.zip"));
    const std::string saved =
        "data/a.zip|0-999|" + now + "\r\ndata/other.zip|0-9|77\r\ndata/a.zip|1000-1999|" + now + "\r\n";
    EXPECT_EQ(readFile(game + "DownloadedParts.txt"), saved);
    EXPECT_EQ(readFile(game + "ZipList.txt"), "data/r.zip\r\n");
    EXPECT_FALSE(fs::exists(game + "DownloadedParts.journal"));
    EXPECT_NE(logText().find("Journal: the parts of 'data/b.zip' are dropped"), std::string::npos);
    EXPECT_NE(logText().find("Journal: the parts of 'data/gone.zip' are dropped"), std::string::npos);
    EXPECT_NE(logText().find("Journal: 2 parts recovered from an interrupted run."), std::string::npos);
}

TEST_F(JournalFixture, ALinkUnderAJournalledNameIsNotTaken) {
    const std::string game = dir / "game/";
    fs::create_directories(game);
    writeFile(dir / "outside.bin", std::string(10, 'o'));
    fs::create_symlink(dir / "outside.bin", game + "a.zip");
    writeFile(game + "DownloadedParts.journal", "part|a.zip|0-9|10\r\n");
    UpdateEngine engine(state, log);
    engine.loadLocalLists(game);
    EXPECT_TRUE(engine.snapshot().downloadedParts.empty());
}
