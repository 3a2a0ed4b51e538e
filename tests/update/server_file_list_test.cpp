/*
 * Checks how the text of a server's file list becomes the engine's records, and how that list is
 * fetched, authenticated and kept between starts. The parsing tests hand text straight to
 * parseFileList and look at the records, the returned byte total and the log. The fetching tests
 * use a local operator server, an in-memory record of the newest statement taken from each server,
 * and a clock they can set. The last group also keeps the list in the game folder and reads the
 * server's answer codes to tell a whole transfer from a mere confirmation. The fixtures extend one
 * another in that order.
 */
#include "update/server_file_list.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/held_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <zip.h>

using operator_server::Fault;
using operator_server::OperatorServer;
using operator_server::SignatureMode;
using operator_server::SignedFile;

namespace {

// The engine is built from the state and the log, so it must stay declared after them: members are
// constructed in the order of declaration. The example address is not contacted by the parsing
// tests; it only shows up in the URLs they compare.
struct EngineFixture : testing::Test {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    void SetUp() override {
        log.setEchoToStdout(false);
        log.open(dir / "LauncherLog.txt");
        state.endpoints.gameFolder.set(dir.path());
        state.endpoints.downloadBaseUrl.set("http://dl.example");
    }
    // The log is opened once per test, so this returns everything logged since the test began. A
    // search can therefore match a line from an earlier call or table row.
    std::string logText() {
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }
};

// A failed ASSERT leaves this helper but not the test that called it; that test goes on without a
// usable archive.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        // With the last argument 0, libzip neither copies nor frees the bytes. They are read when
        // the archive is closed, so the entries must live until then; the loop variables refer to
        // the caller's vector, which does.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // Closing is what writes the archive to disk, so most write errors show up here and not when
    // entries are added.
    ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

using ParseFileList = EngineFixture;

// The list's lines themselves are read by published/file_list.h (its tests
// hold the odd ones); here each entry becomes a record.
TEST_F(ParseFileList, TurnsEachEntryIntoARecord) {
    // Mixed case on purpose: the record keeps the digest as listed, while the URL carries it in
    // lower case.
    const std::string md5 = "0123456789ABCDEF0123456789abcdef";
    // Six lines go in and five records come out, because the line with a fourth field is dropped.
    // The text also mixes both line endings, and the second entry names in brackets the archive it
    // is delivered in.
    const std::uint64_t checkTotal = parseFileList(engine, "a\\b.dat|" + md5 +
                                                               "|17\n"
                                                               "a\\c.dat|" +
                                                               md5 +
                                                               "|17[x/y.zip]\r\n"
                                                               "data\\Resource\\ui.zip|" +
                                                               md5 +
                                                               "|5\n"
                                                               "data\\ui.zip|" +
                                                               md5 +
                                                               "|5\n"
                                                               "four|" +
                                                               md5 +
                                                               "|1|extra\n"
                                                               "with space\\f.bin|" +
                                                               md5 + "|3\n");
    ASSERT_EQ(engine.files().size(), 5U);
    const FileRecord& plain = *engine.files()[0];
    EXPECT_EQ(plain.size, 17U);
    EXPECT_FALSE(plain.inArchive());
    // Without a bracketed archive the entry's own name stands in for the archive name.
    EXPECT_EQ(plain.archiveName, "a\\b.dat");
    EXPECT_EQ(plain.md5, md5);
    // A file published as it is is asked by its digest, which no cache's old copy answers.
    EXPECT_EQ(fileUrl(engine, plain), "http://dl.example/game1/a/b.dat?md5=0123456789abcdef0123456789abcdef");

    const FileRecord& archived = *engine.files()[1];
    EXPECT_TRUE(archived.inArchive());
    EXPECT_EQ(archived.archiveName, "x/y.zip");
    EXPECT_EQ(archived.size, 17U);
    // The URL names the archive and not the file inside it, and it carries no digest.
    EXPECT_EQ(fileUrl(engine, archived), "http://dl.example/game1/x/y.zip");

    EXPECT_TRUE(engine.files()[2]->resourceArchive());
    EXPECT_FALSE(engine.files()[3]->resourceArchive());
    // Index 4 is the sixth line of the text, since the dropped line left no gap. The space in its
    // folder name is escaped as %20.
    EXPECT_EQ(fileUrl(engine, *engine.files()[4]),
              "http://dl.example/game1/with%20space/f.bin?md5=0123456789abcdef0123456789abcdef");
    // The sum is 47; the dropped line's size of 1 is not in it.
    EXPECT_EQ(checkTotal, 17U + 17 + 5 + 5 + 3);
}

// Three entries leave the folder by their own name: by parent steps, by an absolute path and by a
// drive letter. The fourth has a harmless name but an archive outside. Each is refused alone, so
// the last line still gives a record and the total is its 4 bytes, not the 44 listed.
TEST_F(ParseFileList, RefusesNamesThatWouldLeaveTheGameFolder) {
    const std::string md5(32, 'a');
    const std::uint64_t checkTotal = parseFileList(engine, "..\\..\\.bashrc|" + md5 +
                                                               "|10\n"
                                                               "/etc/passwd|" +
                                                               md5 +
                                                               "|10\n"
                                                               "C:\\evil.exe|" +
                                                               md5 +
                                                               "|10\n"
                                                               "fine.bin|" +
                                                               md5 +
                                                               "|10[../../outside.zip]\n"
                                                               "ok.bin|" +
                                                               md5 + "|4\n");
    // A hard stop, because the next line reads the first record.
    ASSERT_EQ(engine.files().size(), 1U);
    EXPECT_EQ(engine.files()[0]->name, "ok.bin");
    EXPECT_EQ(checkTotal, 4U);
    std::string text = logText();
    EXPECT_NE(text.find("File list: refused name '..\\..\\.bashrc'"), std::string::npos);
    EXPECT_NE(text.find("(archive '../../outside.zip')"), std::string::npos);
}

TEST_F(ParseFileList, RefusesRecordsAndArchivesNamingTheLaunchersOwnFiles) {
    const std::string md5(32, 'a');
    const std::uint64_t checkTotal = parseFileList(engine, "halvory-launcher.conf|" + md5 +
                                                               "|10\n"
                                                               ".\\halvory-launcher|" +
                                                               md5 +
                                                               "|10\n"
                                                               "data\\x.bin|" +
                                                               md5 +
                                                               "|10[accounts.ini]\n"
                                                               "Redist\\Halvory Launcher_old.exe|" +
                                                               md5 +
                                                               "|10\n"
                                                               "ok.bin|" +
                                                               md5 + "|4\n");
    ASSERT_EQ(engine.files().size(), 1U);
    EXPECT_EQ(engine.files()[0]->name, "ok.bin");
    EXPECT_EQ(checkTotal, 4U);
    std::string text = logText();
    // No archive was given for this entry, so the message repeats the file's name in its place.
    EXPECT_NE(text.find("File list: refused name 'halvory-launcher.conf' (archive 'halvory-launcher.conf'): it names "
                        "one of the launcher's own files."),
              std::string::npos);
    EXPECT_NE(text.find("(archive 'accounts.ini'): it names one of the launcher's own files."), std::string::npos);
}

// Two limits are tested, one for a single file and one for the whole list. Four files of 1 TiB
// bring the total to exactly 4 TiB, which is still allowed; the fifth would make it 5 TiB and is
// refused. The largest 64-bit value would wrap a plain sum: 4 + (2^64 - 1) gives 3.
TEST_F(ParseFileList, RefusesSizesNoGameFileHas) {
    const std::string md5(32, 'a');
    // The shift needs the 64-bit type, since 1 << 40 does not fit a 32-bit int.
    const std::string tib = std::to_string(std::uint64_t{1} << 40);
    const std::uint64_t checkTotal = parseFileList(engine, "huge.bin|" + md5 +
                                                               "|4611686018427387904\n"  // 2^62
                                                               "wraps.bin|" +
                                                               md5 +
                                                               "|18446744073709551615\n"  // 2^64 - 1
                                                               "t1.bin|" +
                                                               md5 + "|" + tib +
                                                               "\n"
                                                               "t2.bin|" +
                                                               md5 + "|" + tib +
                                                               "\n"
                                                               "t3.bin|" +
                                                               md5 + "|" + tib +
                                                               "\n"
                                                               "t4.bin|" +
                                                               md5 + "|" + tib +
                                                               "\n"
                                                               "t5.bin|" +
                                                               md5 + "|" + tib +
                                                               "\n"  // the list's total would pass 4 TiB
                                                               "ok.bin|" +
                                                               md5 + "|0\n");
    std::vector<std::string> names;
    for (const auto& r : engine.files()) names.push_back(r->name);
    // The empty file after the refused t5.bin is still taken: a refusal does not end the reading,
    // and a size of 0 is valid even with the total at its limit.
    EXPECT_EQ(names, (std::vector<std::string>{"t1.bin", "t2.bin", "t3.bin", "t4.bin", "ok.bin"}));
    EXPECT_EQ(checkTotal, std::uint64_t{4} << 40);
    std::string text = logText();
    for (const char* name : {"huge.bin", "wraps.bin", "t5.bin"})
        EXPECT_NE(text.find(std::string("File list: refused name '") + name + "': its size "), std::string::npos)
            << name;
}

// In a full check the unpacked sizes of the entries are added to the listed size: 1000 + 234 =
// 1234, so 555 becomes 1789. It is not the listed 555 counted a second time.
TEST_F(ParseFileList, FullCheckCountsResourceArchivesOnDiskTwice) {
    writeZip(dir / "data/resource.zip", {{"a.txt", std::string(1000, 'a')}, {"b/c.txt", std::string(234, 'c')}});
    const std::string line = "data\\resource.zip|" + std::string(32, 'a') + "|555\n";
    // The archive is already on disk here, so the plain 555 shows that the check mode decides and
    // not the file's presence.
    EXPECT_EQ(parseFileList(engine, line), 555U);
    state.progress.checkMode = CheckMode::FullCheck;
    EXPECT_EQ(parseFileList(engine, line), 555U + 1234);

    // The mode is still the full check. An archive that cannot be opened adds nothing and is
    // logged, but its entry keeps the listed size.
    writeFile(dir / "data/resource.zip", "not a zip");
    EXPECT_EQ(parseFileList(engine, line), 555U);
    // The check's total is the caller's to set: the phase under way keeps its own.
    EXPECT_EQ(state.progress.total, 0U);
    // The folder's path is joined directly to the name, so this expectation relies on the path
    // ending in a slash.
    EXPECT_NE(logText().find("Zip file '" + dir.path() + "data/resource.zip' get info error: "), std::string::npos);
}

// Both maps are keyed by the server's base address: one holds the issue time of the newest
// statement taken, the other its SHA-256. The sources made here capture the fixture and must not
// outlive it.
struct FetchFileList : EngineFixture {
    OperatorServer server;
    std::map<std::string, std::int64_t> newestAccepted;  // stands in for the per-user store
    std::map<std::string, std::string> newestSha256;
    std::int64_t clock = 0;  // 0: this computer's
    // The base set-up comes first because it sets the example address, which would otherwise
    // overwrite the test server's.
    void SetUp() override {
        EngineFixture::SetUp();
        server.start();
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        server.setFileList("a.bin|" + std::string(32, 'a') + "|1\n");
    }
    FileListSource source(std::string key) {
        FileListSource s;
        s.listPublicKey = std::move(key);
        // Waiting is replaced by nothing, so repeated attempts follow each other at once and the
        // tests stay quick.
        s.sleep = [](std::chrono::milliseconds) {};
        // No entry means that nothing has been taken from this server yet. The second argument is
        // ignored, so the record depends on the address alone.
        s.accepted.newest = [this](const std::string& base, const std::string&) -> std::optional<TakenStatement> {
            auto found = newestAccepted.find(base);
            if (found == newestAccepted.end()) return std::nullopt;
            return TakenStatement{found->second, newestSha256[base]};
        };
        s.accepted.remember = [this](const std::string& base, const std::string&, const TakenStatement& taken) {
            newestAccepted[base] = taken.issued;
            newestSha256[base] = taken.sha256;
        };
        // The clock is read at each call, so a test may change it after the source was built.
        s.now = [this] { return clock != 0 ? clock : systemSeconds(); };
        return s;
    }
    // Counts requests since the last clearRequests(), whatever they were answered with; each match
    // adds 1.
    int requestsFor(const std::string& path) {
        int n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
};

TEST_F(FetchFileList, TakesASignedListWithItsVersionAndSaysWhenUnauthenticated) {
    auto list = fetchFileList(engine, source(server.listPublicKey()));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text, "a.bin|" + std::string(32, 'a') + "|1\n");
    EXPECT_EQ(list->signedVersion, server.statementFor(SignedFile::FileList).version);
    // A list that is taken also leaves its issue time behind, and later lists are measured against
    // it.
    EXPECT_EQ(newestAccepted[server.baseUrl()], server.statementFor(SignedFile::FileList).issued);
    // This has to be checked before the unsigned fetch below, which puts that very text into the
    // same log.
    EXPECT_EQ(logText().find("not authenticated"), std::string::npos);

    // Unsigned from this computer, as the demo runs: no version vouched for.
    list = fetchFileList(engine, source(""));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->signedVersion, std::nullopt);
    EXPECT_NE(logText().find("File list is not authenticated: no list public key is configured."), std::string::npos);
}

TEST_F(FetchFileList, ThreeFailedAttemptsEndTheRunLikeAnUnreachableServer) {
    const std::string list = *server.file("/filelist.dat");
    struct Case {
        // Each row names the one path that must be asked for three times. For faults in the
        // statement that is the .sig path, for faults in the list's body the list itself.
        const char* name;
        std::function<void()> arrange;
        const char* logged;
        const char* attempted;  // what each of the three attempts asked for
    } cases[] = {
        {"unreachable", [&] { server.addFault("/filelist.dat", Fault::reset(0)); }, "Request file list failed!",
         "/filelist.dat"},
        {"statement missing", [&] { server.setSignatureMode(SignedFile::FileList, SignatureMode::Missing); },
         "File list refused: its signed statement is missing.", "/filelist.dat.sig"},
        {"statement forged", [&] { server.setSignatureMode(SignedFile::FileList, SignatureMode::Wrong); },
         "File list refused: its signature does not match the public key.", "/filelist.dat.sig"},
        {"signed with the update key",
         [&] {
             // The role picks the signing key, so this statement is well formed but signed with
             // the launcher's key.
             SignedStatement statement = server.statementFor(SignedFile::FileList);
             statement.role = StatementRole::Launcher;
             server.setAnswer("/filelist.dat.sig", server.signStatement(statement));
         },
         "File list refused: its signature does not match the public key.", "/filelist.dat.sig"},
        {"a never-ending list", [&] { server.addFault("/filelist.dat", Fault::endless()); },
         "File list refused: it is longer than its signed size of 41 bytes.", "/filelist.dat"},
        {"another list of the signed size",
         [&] {
             // The statement is fixed before the list is replaced, so it still describes the old
             // one. Both lists have 6 + 32 + 3 = 41 bytes, so the size check passes and the digest
             // has to tell them apart.
             server.setAnswer("/filelist.dat.sig", server.signStatement(server.statementFor(SignedFile::FileList)));
             server.setFileList("b.bin|" + std::string(32, 'a') + "|1\n");
         },
         "File list refused: its SHA-256 is not the signed one.", "/filelist.dat"},
        {"an older list replayed",
         [&] { newestAccepted[server.baseUrl()] = server.statementFor(SignedFile::FileList).issued + 60; },
         "File list refused: it was issued ", "/filelist.dat.sig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The resets undo the row before. The record of taken lists is emptied too, so just the
        // row that fills it is refused by age. Requests are cleared after the arrangement, which
        // leaves the fetch's own to be counted.
        server.clearFaults();
        server.clearAnswer("/filelist.dat.sig");
        server.setSignatureMode(SignedFile::FileList, SignatureMode::Valid);
        server.setFileList(list);
        newestAccepted.clear();
        c.arrange();
        server.clearRequests();
        // Both values are the opposite of what is expected afterwards, so the checks show that the
        // failed fetch set them.
        state.progress.statusKey = StatusKey::CheckFiles;
        state.progress.playEnabled = false;
        EXPECT_FALSE(fetchFileList(engine, source(server.listPublicKey())));
        EXPECT_EQ(requestsFor(c.attempted), 3);
        EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
        // A failed fetch must not lock the player out: the game can still be started.
        EXPECT_TRUE(state.progress.playEnabled);
        EXPECT_NE(logText().find(c.logged), std::string::npos);
        EXPECT_NE(logText().find("Request file list failed!"), std::string::npos);
    }
}

// Without a signature nothing vouches for the body: an error page is no list,
// since an empty one would pass for a folder that matches it.
TEST_F(FetchFileList, AnUnsignedListAnsweredWithAnErrorIsNoList) {
    for (int status : {404, 403, 500}) {
        SCOPED_TRACE(status);
        server.clearFaults();
        // With no key there is no size or digest to judge the page by, so the HTTP status has to
        // decide.
        server.addFault("/filelist.dat", Fault::errorPage(status));
        EXPECT_FALSE(fetchFileList(engine, source("")));
        EXPECT_NE(logText().find("File list: the server answered HTTP " + std::to_string(status) + "."),
                  std::string::npos);
    }
}

TEST_F(FetchFileList, AFailedFirstAttemptIsRetried) {
    // The first two requests are reset and the third goes through, which uses up the attempts
    // exactly.
    server.addFault("/filelist.dat", Fault::reset(0).times(2));
    EXPECT_TRUE(fetchFileList(engine, source(server.listPublicKey())));
    EXPECT_EQ(requestsFor("/filelist.dat"), 3);
}

// An attacker who kept an older list and its genuine statement cannot serve
// them again once a newer list was taken from that server; another server
// keeps its own record.
TEST_F(FetchFileList, AnOlderGenuineListIsRefusedOnceANewerOneWasTaken) {
    const std::string oldList = *server.file("/filelist.dat");
    SignedStatement oldStatement = server.statementFor(SignedFile::FileList);
    // The time is moved back an hour before signing, so the signature is genuine and the age is
    // the one thing to object to.
    oldStatement.issued -= 3600;
    const std::string oldSig = server.signStatement(oldStatement);

    server.setFileList("a.bin|" + std::string(32, 'b') + "|1\n");
    // Taking the newer list is what records its issue time; without this step the old one would be
    // accepted.
    ASSERT_TRUE(fetchFileList(engine, source(server.listPublicKey())));
    const std::int64_t newest = server.statementFor(SignedFile::FileList).issued;
    ASSERT_EQ(newestAccepted[server.baseUrl()], newest);

    server.setFileList(oldList);
    server.setAnswer("/filelist.dat.sig", oldSig);
    EXPECT_FALSE(fetchFileList(engine, source(server.listPublicKey())));
    EXPECT_NE(logText().find("File list refused: it was issued " + formatIssueTime(oldStatement.issued) +
                             ", before the newest list taken from this server (" + formatIssueTime(newest) + ")."),
              std::string::npos)
        << logText();
    // A refused list must not move the record back, or the next replay would pass.
    EXPECT_EQ(newestAccepted[server.baseUrl()], newest);

    // The same time is now recorded for another server only. The old list is taken, which shows
    // that one server's record does not bind another.
    newestAccepted.erase(server.baseUrl());
    newestAccepted["http://another.example"] = newest;
    auto replayed = fetchFileList(engine, source(server.listPublicKey()));
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->text, oldList);
}

// Time cannot lock players out: a list dated far ahead of this computer's
// clock is refused and never becomes the newest; an expired list is refused;
// a list of the newest time is taken only as the same statement; a newest
// time kept from a wrong clock is not held against lists.
TEST_F(FetchFileList, TimesAreBoundedByThisComputersClock) {
    const SignedStatement current = server.statementFor(SignedFile::FileList);
    const std::int64_t day = 24 * 60 * 60;
    // The changes read the clock when they run, after the loop has set it, and not when the table
    // is built. An empty optional means nothing was recorded; 0 means a record of the very same
    // second.
    struct Case {
        const char* name;
        std::function<void(SignedStatement&)> change;  // of the statement served
        std::optional<std::int64_t> newest;            // kept before the fetch, relative to the current issue time
        bool taken;
        const char* logged;
    } cases[] = {
        {"issued within a day ahead", [&](SignedStatement& s) { s.issued = clock + day - 60; }, std::nullopt, true, ""},
        {"issued more than a day ahead", [&](SignedStatement& s) { s.issued = clock + day + 60; }, std::nullopt, false,
         ", more than a day after this computer's time ("},
        {"expired",
         [&](SignedStatement& s) {
             s.issued = clock - 60;
             s.expires = clock - 1;
         },
         std::nullopt, false, "File list refused: it expired at "},
        {"not yet expired", [&](SignedStatement& s) { s.expires = clock + 60; }, std::nullopt, true, ""},
        {"the newest time, another statement", [](SignedStatement& s) { s.version = "9.9"; }, 0, false,
         "in the same second as the newest list taken from this server, but is another statement"},
        {"the newest time, kept far ahead", [](SignedStatement&) {}, 400 * day, true,
         "is more than a day after this computer's time; it is not held against lists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Now is set to the moment of issue, so the offsets in the table count from there and the
        // outcome does not depend on the real time.
        clock = current.issued;
        newestAccepted.clear();
        newestSha256.clear();
        // Tests whether a value is present, not whether it is zero, so the row with offset 0 does
        // get its record.
        if (c.newest) {
            newestAccepted[server.baseUrl()] = current.issued + *c.newest;
            newestSha256[server.baseUrl()] = std::string(64, 'f');  // another statement's
        }
        SignedStatement served = current;
        // The change is made before signing; altered afterwards, the statement would fail at its
        // signature and not at its times.
        c.change(served);
        server.setAnswer("/filelist.dat.sig", server.signStatement(served));
        EXPECT_EQ(fetchFileList(engine, source(server.listPublicKey())).has_value(), c.taken);
        // For rows without a message the empty text matches anywhere, so this holds for them by
        // itself.
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        if (c.taken) {
            // In the last row this pulls the record back from 400 days ahead to the served
            // statement's time, so the wrong value does not linger.
            EXPECT_EQ(newestAccepted[server.baseUrl()], served.issued);
        } else if (!c.newest) {
            // Asks with contains() because operator[] would create the entry it is looking for.
            EXPECT_FALSE(newestAccepted.contains(server.baseUrl()));
        }
    }
    // The same statement again in the same second is taken.
    clock = current.issued;
    // The first fetch records time and digest. The second finds the same second and the same
    // digest, which tells a repeat from a different statement of that second.
    server.setAnswer("/filelist.dat.sig", server.signStatement(current));
    newestAccepted.clear();
    ASSERT_TRUE(fetchFileList(engine, source(server.listPublicKey())));
    EXPECT_TRUE(fetchFileList(engine, source(server.listPublicKey())));
}

// Without a signature the connection has to vouch for the list: https does, and so does plain http
// that stays on this computer. An empty answer from unsignedListRefusal means that the list may be
// taken.
TEST_F(FetchFileList, AnUnsignedListIsOnlyTakenOverHttpsOrFromThisComputer) {
    FileListSource unsigned_ = source("");
    for (const char* url : {"https://dl.example", "https://203.0.113.7:8443", "http://127.0.0.1:8470"})
        EXPECT_EQ(unsignedListRefusal(unsigned_, url), "") << url;
    EXPECT_EQ(unsignedListRefusal(unsigned_, "http://dl.example"),
              "The file list of http://dl.example is not taken: it is not signed, and plain http from another "
              "computer can be changed on the way. Set list-public-key to the operator's list key, or use an https "
              "download-base-url.");

    // The test server is on this computer; seen as another one, its list is not even asked for.
    unsigned_.isLoopback = [](const std::string&) { return false; };
    // Two runs are needed to show that the refusal is logged once and not at every fetch, while
    // the status and the play button are set each time.
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(fetchFileList(engine, unsigned_));
        EXPECT_EQ(state.progress.statusKey, StatusKey::CheckFinish);
        EXPECT_TRUE(state.progress.playEnabled);
    }
    EXPECT_EQ(requestsFor("/filelist.dat"), 0);
    const std::string said = "The file list of " + server.baseUrl() + " is not taken";
    EXPECT_NE(logText().find(said), std::string::npos);
    // The first and the last match are at the same place, so there is just one.
    EXPECT_EQ(logText().find(said), logText().rfind(said));  // said once
}

// A long list on a slow link: it is taken however long it takes while it
// keeps moving, and given up soon after it stops.
TEST_F(FetchFileList, AListOnASlowLinkIsTakenWhileItMovesAndGivenUpWhenItStalls) {
    std::string long_;
    // A line has 46 characters plus the digits of its number, so the 120 lines make 470 + 4320 +
    // 980 = 5770 bytes, or about 2.9 seconds at 2000 bytes a second.
    for (int i = 0; i < 120; ++i) long_ += "data\\f" + std::to_string(i) + ".bin|" + std::string(32, 'a') + "|1\n";
    server.setFileList(long_);  // over 5 KB: more than two seconds at 2 KB/s
    server.addFault("/filelist.dat", Fault::rateLimit(2000));
    auto list = fetchFileList(engine, source(server.listPublicKey()));
    ASSERT_TRUE(list) << logText();
    EXPECT_EQ(list->text, long_);
    // One request shows that the slow transfer was carried through and not cut off and retried.
    EXPECT_EQ(requestsFor("/filelist.dat"), 1);

    server.clearFaults();
    server.addFault("/filelist.dat", Fault::stall(100));
    FileListSource stalling = source(server.listPublicKey());
    // The limit applies to each attempt, so a short one keeps the three stalled attempts brief.
    stalling.stallLimit = std::chrono::seconds(1);
    EXPECT_FALSE(fetchFileList(engine, stalling));
    // The requests were not cleared: one from the slow fetch plus three stalled attempts.
    EXPECT_EQ(requestsFor("/filelist.dat"), 4);
    EXPECT_NE(logText().find("Request file list failed! Operation too slow."), std::string::npos) << logText();
}

// The list and its statement are kept in the game folder with the
// validators the server gave them; a start with nothing new asks only
// whether they changed.
struct KeptFileList : FetchFileList {
    // Naming a folder in the source is what turns keeping on; the plain source() leaves it unset.
    FileListSource kept(std::string key) {
        FileListSource s = source(std::move(key));
        s.keptIn = dir.path();
        return s;
    }
    // The statuses of the list's and its statement's answers since the last call.
    std::vector<int> answered(const std::string& path) {
        // Nothing is cleared here: the statuses run from the last clearRequests(), in the order of
        // the requests. 200 means the body was sent whole, 304 that the kept copy is still current
        // and no body came.
        std::vector<int> statuses;
        for (const auto& r : server.requests())
            if (r.path == path) statuses.push_back(r.status);
        return statuses;
    }
    std::vector<int> listAnswers() { return answered("/filelist.dat"); }
    std::vector<int> statementAnswers() { return answered("/filelist.dat.sig"); }
};

// Both passes use the same folder. The second therefore starts with b.bin kept from the first
// while the server is back at a.bin, which is why its first answer is 200 again.
TEST_F(KeptFileList, ASecondFetchWithNothingNewMovesNoListAndAChangedListArrivesWhole) {
    for (bool signed_ : {true, false}) {
        SCOPED_TRACE(signed_ ? "signed" : "unsigned");
        const std::string key = signed_ ? server.listPublicKey() : "";
        server.setFileList("a.bin|" + std::string(32, 'a') + "|1\n");
        server.clearRequests();
        ASSERT_TRUE(fetchFileList(engine, kept(key)));
        EXPECT_EQ(listAnswers(), std::vector<int>{200});

        server.clearRequests();
        auto again = fetchFileList(engine, kept(key));
        ASSERT_TRUE(again) << logText();
        // The 304 carried no body, so this text can only come from the kept copy.
        EXPECT_EQ(again->text, "a.bin|" + std::string(32, 'a') + "|1\n");
        EXPECT_EQ(listAnswers(), std::vector<int>{304});
        if (signed_) {
            EXPECT_EQ(statementAnswers(), std::vector<int>{304});
            EXPECT_EQ(again->signedVersion, server.statementFor(SignedFile::FileList).version);
        }
        EXPECT_NE(logText().find("File list: unchanged on the server; the kept copy is taken."), std::string::npos);

        server.setFileList("b.bin|" + std::string(32, 'b') + "|2\n");
        server.clearRequests();
        auto changed = fetchFileList(engine, kept(key));
        ASSERT_TRUE(changed) << logText();
        EXPECT_EQ(changed->text, "b.bin|" + std::string(32, 'b') + "|2\n");
        EXPECT_EQ(listAnswers(), std::vector<int>{200});
        if (signed_) {
            EXPECT_EQ(statementAnswers(), std::vector<int>{200});
        }
        // The kept file is replaced along with the list, so the next start offers the new one.
        EXPECT_EQ(readFile(dir / "ServerFileList.dat"), changed->text);
    }
}

// A publish broken off between the list and its statement, or a cache that
// holds the old statement longer: the statement still signs the list kept
// from an earlier start, and that list is taken. Without a kept copy
// nothing signed is there to take.
TEST_F(KeptFileList, AStatementThatSignsTheKeptListStandsForItWhenTheServersListMovedOn) {
    const std::string first = "a.bin|" + std::string(32, 'a') + "|1\n";
    server.setFileList(first);
    ASSERT_TRUE(fetchFileList(engine, kept(server.listPublicKey())));
    // The statement is pinned while the first list is still published. When the list moves on, the
    // server offers a statement and a list that do not belong together.
    server.setFile("/filelist.dat.sig", server.signStatement(server.statementFor(SignedFile::FileList)));
    server.setFileList("b.bin|" + std::string(32, 'b') + "|2\n");

    auto taken = fetchFileList(engine, kept(server.listPublicKey()));
    ASSERT_TRUE(taken) << logText();
    EXPECT_EQ(taken->text, first);
    EXPECT_NE(logText().find("the kept copy, which the statement signs, is taken"), std::string::npos) << logText();
    // The server's unsigned b.bin must not replace the kept list, or the next start would have
    // nothing the statement signs.
    EXPECT_EQ(readFile(dir / "ServerFileList.dat"), first);

    // With the kept list gone, the same pair on the server leads to a refusal.
    std::remove((dir / "ServerFileList.dat").c_str());
    EXPECT_FALSE(fetchFileList(engine, kept(server.listPublicKey())));
    EXPECT_NE(logText().find("File list refused: its "), std::string::npos) << logText();
}

// The kept statement stands for the server's only as far as it would if
// fetched: it is verified again and its issue time checked.
TEST_F(KeptFileList, AKeptStatementIsJudgedAsAFetchedOneIs) {
    ASSERT_TRUE(fetchFileList(engine, kept(server.listPublicKey())));
    // The kept statement was acceptable when it was taken. Moving the record a minute past it
    // makes it too old, although the server confirms it as unchanged.
    newestAccepted[server.baseUrl()] = server.statementFor(SignedFile::FileList).issued + 60;
    server.clearRequests();
    EXPECT_FALSE(fetchFileList(engine, kept(server.listPublicKey())));
    // After the first refusal the statement is asked for whole, and judged the same.
    EXPECT_EQ(statementAnswers(), (std::vector<int>{304, 200, 200}));
    EXPECT_NE(logText().find("File list refused: it was issued "), std::string::npos);
}

// Whatever is wrong with what was kept, the list is asked for whole and taken.
TEST_F(KeptFileList, AKeptCopyInDoubtIsFetchedWhole) {
    const std::string list = *server.file("/filelist.dat");
    // The rows differ in when the damage is noticed. A file changed behind the store's back is not
    // offered, so the first answer is already 200. A copy rewritten through writeHeldFileList
    // looks intact, is confirmed with 304, fails its check and is then fetched whole with 200.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::vector<int> listAnswers;       // what the server answered for the list
        std::vector<int> statementAnswers;  // and for its statement
        const char* logged;                 // "" when the spoilt copy is simply not offered
    } cases[] = {
        {"the list damaged",
         [&] { writeFile(dir / "ServerFileList.dat", "a.bin|" + std::string(32, 'x') + "|1\n"); },
         {200},
         {304},
         ""},
        {"the list missing", [&] { std::remove((dir / "ServerFileList.dat").c_str()); }, {200}, {304}, ""},
        {"the validators missing", [&] { std::remove((dir / "ServerFileList.txt").c_str()); }, {200}, {200}, ""},
        {"kept from another server",
         [&] {
             // List and statement are kept under one server's name, so changing it discards both
             // and each is fetched whole.
             HeldFileList held = readHeldFileList(dir.path(), server.baseUrl());
             held.server = "http://another.example";
             writeHeldFileList(dir.path(), held);
         },
         {200},
         {200},
         ""},
        {"another list kept as it was written",
         [&] {
             HeldFileList held = readHeldFileList(dir.path(), server.baseUrl());
             // Only the bytes change; the validators stay, so the server still answers 304 and the
             // signed digest has to catch it.
             held.list.bytes = "a.bin|" + std::string(32, 'x') + "|1\n";
             writeHeldFileList(dir.path(), held);
         },
         {304, 200},
         {304},
         "File list: the kept copy is not the signed list (its SHA-256 is not the signed one)"},
        {"a forged statement kept as it was written",
         [&] {
             HeldFileList held = readHeldFileList(dir.path(), server.baseUrl());
             SignedStatement other = server.statementFor(SignedFile::FileList);
             // The list beside this statement is untouched, so its single 304 suffices and just
             // the statement is asked for again.
             other.role = StatementRole::Launcher;  // signed with the other key
             held.statement.bytes = server.signStatement(other);
             writeHeldFileList(dir.path(), held);
         },
         {304},
         {304, 200},
         "File list: the kept statement is not taken (its signature does not match the public key)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This good fetch repairs whatever the row before left behind, so the table needs no other
        // reset. The record of the newest list may stay, as the same statement is accepted again.
        ASSERT_TRUE(fetchFileList(engine, kept(server.listPublicKey())));
        c.spoil();
        // Cleared after the spoiling, so the answers compared below belong to the second fetch
        // alone.
        server.clearRequests();
        auto taken = fetchFileList(engine, kept(server.listPublicKey()));
        ASSERT_TRUE(taken) << logText();
        EXPECT_EQ(taken->text, list);
        EXPECT_EQ(listAnswers(), c.listAnswers);
        EXPECT_EQ(statementAnswers(), c.statementAnswers);
        EXPECT_NE(logText().find(c.logged), std::string::npos);
        // What is kept now is the server's again.
        HeldFileList held = readHeldFileList(dir.path(), server.baseUrl());
        // The repaired copy must be readable for this server again, or each later start would
        // fetch the list whole.
        EXPECT_TRUE(held.list.present);
        EXPECT_EQ(held.list.bytes, list);
    }
}
