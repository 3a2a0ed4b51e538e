// The journal of finished parts: what a crash leaves behind, and how the
// next launch takes it into the local lists.
#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "tests/support/temp_folder.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>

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
    std::string logText() {
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }
    std::string journalPath() const { return dir / "DownloadedParts.journal"; }
    std::vector<std::string> journalLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(journalPath()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::uint64_t deviceOf(int fd) { return statusOf(fd)->device; }
std::uint64_t inodeOf(int fd) { return statusOf(fd)->inode; }

// A file on the shared-memory file system, removed with the object.
struct FileElsewhere {
    std::string path;
    explicit FileElsewhere(const std::string& name)
        : path("/dev/shm/journal-test-" + std::to_string(::getpid()) + name) {
        writeFile(path, std::string(10, 'x'));
    }
    ~FileElsewhere() { fs::remove(path); }
};

}  // namespace

TEST_F(JournalFixture, ALineReachesTheFileOnlyAtAFlushAndDiscardRemovesIt) {
    writeFile(dir / "a.zip", std::string(10, 'a'));
    PartsJournal journal(log);
    journal.startGeneration(journalPath());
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

// Thousands of small files finish between two flushes: the journal holds a
// bounded number of their descriptors, flushing early, and still appends a
// file's line only after its data was synced.
TEST_F(JournalFixture, DescriptorsHeldStayBoundedAndEachLineFollowsItsSync) {
    constexpr std::size_t kFiles = 300, kBound = PartsJournal::kHeldDescriptors;
    PartsJournal journal(log);
    std::vector<std::size_t> linesAtSync;
    auto sync = [&](int) {
        linesAtSync.push_back(journalLines().size());
        return true;
    };
    journal.setDataSync({sync, sync});
    journal.startGeneration(journalPath());
    const std::size_t before = openDescriptors();
    std::size_t most = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        writeFile(dir / name, std::string(10, 'f'));
        journal.partWritten(name, ByteRange{0, 9}, 10, openNoFollow(dir / name, O_RDONLY));
        most = std::max(most, openDescriptors() - before);
    }
    EXPECT_LE(most, kBound + 1);  // the journal file itself
    EXPECT_EQ(journalLines().size(), kFiles / kBound * kBound);
    EXPECT_TRUE(journal.flush());
    EXPECT_EQ(journalLines().size(), kFiles);
    EXPECT_EQ(openDescriptors() - before, 1U);
    // One sync before each flush, each seeing only the lines of the flushes before it.
    ASSERT_EQ(linesAtSync.size(), kFiles / kBound + 1);
    for (std::size_t k = 0; k < linesAtSync.size(); ++k) EXPECT_EQ(linesAtSync[k], k * kBound);
}

// Data that could not be synced is never named by a line; the failure is
// logged and reported, and every file system holding finished files is
// synced, not only the first one's.
TEST_F(JournalFixture, LinesOnlyForDataThatWasSyncedOnEveryFileSystem) {
    FileElsewhere shm("a.bin");
    UniqueFd probe = openNoFollow(shm.path, O_RDONLY);
    writeFile(dir / "probe", "p");
    if (deviceOf(probe.get()) == deviceOf(openNoFollow(dir / "probe", O_RDONLY).get()))
        GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    const std::uint64_t here = deviceOf(openNoFollow(dir / "probe", O_RDONLY).get());
    const std::uint64_t there = deviceOf(probe.get());
    struct Case {
        const char* name;
        std::size_t filesHere;  // 9 or more: synced by file system
        bool withElsewhere;
        bool failFirstFile;  // its data sync fails
        std::set<std::uint64_t> failingDevices;
        std::size_t linesWritten;
        const char* unsynced;  // a name logged as such
    } cases[] = {
        {"one by one, one fails", 3, false, true, {}, 2, "h0.bin"},
        {"by file system, it fails", 9, false, false, {here}, 0, "h5.bin"},
        {"two file systems, both synced", 9, true, false, {}, 9 + 1 + 2, nullptr},
        {"two file systems, one fails", 9, true, false, {there}, 9 + 1, "elsewhere.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(journalPath());
        PartsJournal journal(log);
        std::set<std::uint64_t> failingInodes, syncedDevices;
        journal.setDataSync({[&](int fd) { return !failingInodes.contains(inodeOf(fd)); },
                             [&](int fd) {
                                 syncedDevices.insert(deviceOf(fd));
                                 return !c.failingDevices.contains(deviceOf(fd));
                             }});
        journal.startGeneration(journalPath());
        for (std::size_t i = 0; i < c.filesHere; ++i) {
            const std::string name = "h" + std::to_string(i) + ".bin";
            writeFile(dir / name, std::string(10, 'h'));
            UniqueFd fd = openNoFollow(dir / name, O_RDONLY);
            if (i == 0 && c.failFirstFile) failingInodes.insert(inodeOf(fd.get()));
            journal.partWritten(name, ByteRange{0, 9}, 10, std::move(fd));
        }
        // A complete archive is named only once its last part's data is durable.
        journal.zipListed("h0.bin");
        if (c.withElsewhere) {
            journal.partWritten("elsewhere.bin", ByteRange{0, 9}, 10, openNoFollow(shm.path, O_RDONLY));
            journal.zipListed("elsewhere.bin");
        }
        EXPECT_EQ(journal.flush(), c.unsynced == nullptr);
        EXPECT_EQ(journalLines().size(), c.linesWritten);
        if (c.filesHere > 8) {
            const std::set<std::uint64_t> devices =
                c.withElsewhere ? std::set<std::uint64_t>{here, there} : std::set<std::uint64_t>{here};
            EXPECT_EQ(syncedDevices, devices);
        }
        for (const auto& line : journalLines()) {
            if (c.failFirstFile) {
                EXPECT_EQ(line.find("h0.bin"), std::string::npos) << line;
            }
            if (c.failingDevices.contains(there)) {
                EXPECT_EQ(line.find("elsewhere"), std::string::npos) << line;
            }
        }
        if (c.unsynced) {
            EXPECT_NE(logText().find(std::string("the data of '") + c.unsynced + "' could not be synced"),
                      std::string::npos);
        }
    }
}

// The journal may be the only record of a run: it goes only once the lists
// that replace it are on disk, at exit as at the start that merges it. A
// folder standing under a list's name makes that list fail to be written.
TEST_F(JournalFixture, TheJournalGoesOnlyOnceTheListsAreOnDisk) {
    struct Case {
        const char* blocked;  // a list that cannot be written; nullptr: none
        bool atStart;         // the merge at start, else the save at exit
    } cases[] = {{nullptr, false}, {"GameFileList.txt", false},  {"ZipList.txt", false}, {"DownloadedParts.txt", false},
                 {nullptr, true},  {"DownloadedParts.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.blocked ? c.blocked : "none") + (c.atStart ? " at start" : " at exit"));
        const std::string game = dir / "game/";
        fs::remove_all(game);
        fs::create_directories(game);
        if (c.blocked) fs::create_directories(game + c.blocked);
        writeFile(game + "a.zip", std::string(10, 'a'));
        UpdateEngine engine(state, log);
        if (c.atStart) {
            writeFile(game + "DownloadedParts.journal", "part|a.zip|0-9|10\r\n");
            engine.loadLocalLists(game);
        } else {
            engine.journal().startGeneration(game + "DownloadedParts.journal");
            engine.recordPart("a.zip", ByteRange{0, 9});
            engine.journal().partWritten("a.zip", ByteRange{0, 9}, 10, openNoFollow(game + "a.zip", O_RDONLY));
            EXPECT_EQ(engine.saveLocalLists(game), c.blocked == nullptr);
        }
        if (c.blocked) {
            EXPECT_EQ(readFile(game + "DownloadedParts.journal"), "part|a.zip|0-9|10\r\n");
            EXPECT_NE(logText().find("could not be written; the journal"), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(game + "DownloadedParts.journal"));
            EXPECT_EQ(readFile(game + "DownloadedParts.txt").rfind("a.zip|0-9|", 0), 0U);
        }
    }
}

// Each run of a launch starts a generation: the file is replaced whole by one
// holding the archives still waiting to be unpacked and what the run notes
// from then on, so that lines of an earlier run, naming a download written
// anew since, can never be merged after a crash.
TEST_F(JournalFixture, ANewGenerationReplacesTheFileWithWhatIsStillTrue) {
    struct Case {
        const char* name;
        std::set<std::string> waiting;             // the zip list at the generation's start
        std::vector<std::string> noted;            // part lines noted after it
        std::vector<std::string> linesAfterFlush;  // empty: no file
    } cases[] = {
        {"an archive still waiting is carried, parts noted again follow",
         {"x.zip", "other.zip"},
         {"a.part"},
         {"zip|x.zip\r", "part|a.part|0-9|20\r"}},
        {"nothing waits and nothing is noted: the file goes", {}, {}, {}},
        {"parts alone", {}, {"a.part"}, {"part|a.part|0-9|20\r"}},
        {"an archive whose data could not be synced is not carried", {"bad.zip"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(journalPath());
        writeFile(dir / "a.part", std::string(20, 'a'));
        writeFile(dir / "bad.zip", std::string(10, 'b'));
        PartsJournal journal(log);
        UniqueFd badFd = openNoFollow(dir / "bad.zip", O_RDONLY);
        const std::uint64_t badInode = inodeOf(badFd.get());
        auto sync = [&](int fd) { return inodeOf(fd) != badInode; };
        journal.setDataSync({sync, sync});
        // The earlier run: a.part written whole, archives listed, one of them unsynced.
        journal.startGeneration(journalPath());
        journal.partWritten("a.part", ByteRange{0, 9}, 20, openNoFollow(dir / "a.part", O_RDONLY));
        journal.partWritten("a.part", ByteRange{10, 19}, 20, {});
        journal.zipListed("x.zip");
        journal.zipListed("x.zip");
        journal.zipListed("y.zip");
        journal.flush();
        journal.partWritten("bad.zip", ByteRange{0, 9}, 10, std::move(badFd));
        journal.zipListed("bad.zip");  // flushed by the generation's start, and dropped there

        journal.startGeneration(journalPath(), c.waiting);
        EXPECT_TRUE(fs::exists(journalPath()));  // the old file stands until the new one replaces it
        for (const auto& name : c.noted) journal.partWritten(name, ByteRange{0, 9}, 20, {});
        EXPECT_TRUE(journal.flush());
        if (c.linesAfterFlush.empty()) {
            EXPECT_FALSE(fs::exists(journalPath()));
        } else {
            EXPECT_EQ(journalLines(), c.linesAfterFlush);
        }
        // Later lines are appended to the new file.
        journal.zipListed("z.zip");
        EXPECT_TRUE(journal.flush());
        ASSERT_FALSE(journalLines().empty());
        EXPECT_EQ(journalLines().back(), "zip|z.zip\r");
        EXPECT_EQ(journalLines().size(), c.linesAfterFlush.size() + 1);
    }
}
