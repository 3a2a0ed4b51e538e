// The download server as an attacker runs it, in front of the program's
// --update. Each row is one class of attack; every row must leave the same
// things true: nothing outside the game folder changes, the launcher's own
// files are untouched, disk and memory stay near what was honestly listed,
// and the log says why. (A replayed older list and a size request that never
// answers are played in headless_update_test; the release attacks on the
// self-update in update/self_update_test.)
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "tools/publisher/digests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

using operator_server::Fault;
using operator_server::OperatorServer;
using operator_server::SignatureMode;
using operator_server::SignedFile;
namespace fs = std::filesystem;

namespace {

// Unsigned to match byte totals, while the time constants below are signed like the issue times
// they are added to.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// This computer's time, as the launcher reads it.
std::int64_t now() {
    // Whole seconds since the Unix epoch, with the fraction cut off.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The defaults stand when the program could not be started or waited for. An exit code of -1 also
// means that a signal ended it, which no normal exit can give.
struct Outcome {
    int exitCode = -1;
    long peakKiB = 0;
};

// Every regular file below folder (links are not followed) with its bytes.
std::map<std::string, std::string> contentsOf(const std::string& folder) {
    // Keyed by full path, so comparing two of these maps reveals a file that was added, removed or
    // changed.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto& entry = *it;
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded as that file's bytes. Storing its target also reveals a file that
        // was swapped for a link.
        if (entry.is_symlink())
            files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[entry.path().string()] = readFile(entry.path().string());
    }
    return files;
}

// Adds up content lengths, not disk blocks. A link counts as the few characters of its recorded
// target, so one leading to a large file adds almost nothing.
std::uint64_t bytesBelow(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& [path, bytes] : contentsOf(folder)) total += bytes.size();
    return total;
}

std::string zipOf(const std::string& scratch, const std::string& entryName, const std::string& bytes) {
    int error = 0;
    // The scratch path is used again by later rows; truncating drops the old archive, so the new
    // one holds a single entry.
    zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip keeps a pointer to these bytes and does not copy them. The final 0 leaves them owned
    // by the caller, so they must live until the archive is closed.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_file_add(archive, entryName.c_str(), data, ZIP_FL_ENC_UTF_8);
    // The archive is written to disk only here, so the file must not be read back earlier.
    zip_close(archive);
    return readFile(scratch);
}

// Every path lies under one temporary folder: the honest source, the game folder with a copy of
// the launcher, and a neighbouring folder that no run may change.
struct HostileServerFixture : testing::Test {
    TempFolder dir;
    OperatorServer server;
    // Exactly 28 bytes, 10 in the first line and 18 in the second. The rows below write that
    // number as text, so a change here must be made there too.
    const std::string payload = "#!/bin/sh\necho not the game\n";

    std::string game() const { return dir / "game/"; }
    // Stands beside the game folder, so the name "..\outside\victim.txt" would reach it from
    // there.
    std::string outside() const { return dir / "outside/"; }

    void SetUp() override {
        writeFile(dir / "source/Kelvo.exe", "#!/bin/sh\necho client\n");
        writeFile(dir / "source/data/a.bin", std::string(3000, 'a'));
        writeFile(dir / "source/data/b.bin", "b");
        writeFile(outside() + "victim.txt", "the player's own file");
        fs::create_directories(game());
        fs::copy_file(LAUNCHER_PROGRAM_PATH, game() + "halvory-launcher");
        // This file and the next belong to the launcher or its user and are not published. Their
        // exact text is compared again after each run.
        writeFile(game() + "halvory-launcher.conf", "# the operator's settings\n");
        writeFile(game() + "accounts.ini", "[accounts]\n");
        server.start();
        server.setMaintenance(false);
        server.setGameVersion("7.0");
        server.publishGame(dir / "source", {{"Kelvo.exe"}});
    }

    // A signed list whose one record is served from a single-file archive.
    void listArchive(const std::string& recordName, const std::string& entryName, const std::string& entryBytes) {
        std::string archive = "data/x.bin.zip";
        server.setFile("/game1/" + archive, zipOf(dir / "scratch.zip", entryName, entryBytes));
        // The record is name, MD5, size and then the archive in brackets. MD5 and size are those
        // of the payload, whatever the entry really holds, so a 64 MiB entry is still listed as 28
        // bytes.
        server.setFileList(recordName + "|" + publisher::md5Hex(payload) + "|" + std::to_string(payload.size()) + "[" +
                           archive + "]\n");
    }

    // The published list's statement, served with these times.
    void serveListIssued(std::int64_t issued, std::optional<std::int64_t> expires) {
        // Only the times differ from the genuine statement, and it is signed again with the
        // server's key. A refusal therefore comes from the dates and not from a bad signature.
        SignedStatement statement = server.statementFor(SignedFile::FileList);
        statement.issued = issued;
        statement.expires = expires;
        server.setAnswer("/filelist.dat.sig", server.signStatement(statement));
    }

    // The size is passed as text so that a row can list one that does not fit the payload, such as
    // 4611686018427387904, which is 2 to the power 62. With no archive in brackets, the file is
    // served as it is.
    void listRecord(const std::string& name, const std::string& sizeText) {
        server.setFile("/game1/" + name, payload);
        server.setFileList(name + "|" + publisher::md5Hex(payload) + "|" + sizeText + "\n");
    }

    // Starts the program directly, without a shell between, so that wait4 reports the exit status
    // and memory use of the launcher itself.
    Outcome run() {
        pid_t child = fork();
        if (child == 0) {
            std::string out = dir / "out.txt";
            freopen(out.c_str(), "w", stdout);
            // Sends error output to the same open file, so out.txt holds both streams for the
            // failure message.
            dup2(fileno(stdout), 2);
            // Set in the child only, so the test's own environment stays as it was and the
            // launcher's per-user store lands in the temporary folder.
            setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            std::string program = game() + "halvory-launcher";
            // execl takes bare pointers, so these strings need names that keep them alive until
            // the call.
            std::string base = server.baseUrl(), key = server.listPublicKey();
            execl(program.c_str(), program.c_str(), "--update", "--download-base-url", base.c_str(),
                  "--list-public-key", key.c_str(), "--give-up-after", "3", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the copied test process without running its
            // exit handlers or flushing output buffers it inherited.
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        rusage usage{};
        if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Linux gives this peak in KiB, the unit of the limit checked below.
            outcome.peakKiB = usage.ru_maxrss;
        }
        return outcome;
    }
};

}  // namespace

TEST_F(HostileServerFixture, EveryAttackIsRefusedAndLeavesOnlyTheGameFolderChanged) {
    // One row: a label for failure messages, a step that spoils the honest setup, and a piece of
    // text the log must contain. It is only a piece because some messages go on with times or
    // paths that vary.
    struct Attack {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    } attacks[] = {
        {"arbitrary installation: a list signed by no one it trusts",
         [&] {
             // The record also climbs out of the folder, so it would be refused by name as well.
             // The expected text shows that the signature stops it first.
             server.setFileList("..\\outside\\victim.txt|" + publisher::md5Hex(payload) + "|28\n");
             server.setSignatureMode(SignedFile::FileList, SignatureMode::Wrong);
         },
         "File list refused: its signature does not match the public key."},
        {"wrong software: a record naming the launcher's settings", [&] { listRecord("halvory-launcher.conf", "28"); },
         "File list: refused name 'halvory-launcher.conf'"},
        {"wrong software: a record climbing out of the folder", [&] { listRecord("..\\outside\\victim.txt", "28"); },
         "File list: refused name '..\\outside\\victim.txt'"},
        {"wrong software: an archive entry naming the launcher",
         [&] { listArchive("data\\x.bin", "halvory-launcher", payload); },
         "refused entry 'halvory-launcher': it names one of the launcher's own files."},
        {"endless data: an entry declaring more than its record",
         [&] { listArchive("data\\x.bin", "data/x.bin", std::string(64 * kMiB, '\0')); },
         "refused entry 'data/x.bin': it declares 67108864 bytes instead of 28."},
        {"endless data: a listed size no file has", [&] { listRecord("data\\x.bin", "4611686018427387904"); },
         "its size 4611686018427387904 is beyond what the launcher accepts."},
        {"endless data: an archive length far past its listed size",
         [&] { server.addFault("/game1/data/a.bin.zip", Fault::wrongTotal(std::int64_t{1} << 62).only("GET")); },
         "File 'data\\a.bin' request zip size error: the server's length "},
        {"endless data: an archive that never ends",
         [&] { server.addFault("/game1/data/a.bin.zip", Fault::endless().only("GET")); },
         "got more bytes than the range holds; the server ignored the range."},
        // The times are this computer's clock, which the launcher reads too:
        // the server's own issue times run ahead of it when files are set in
        // quick succession, as each is issued after the one before.
        {"time: a list dated a year ahead, which would lock out every later list",
         [&] { serveListIssued(now() + 365 * kDay, std::nullopt); }, ", more than a day after this computer's time ("},
        {"time: a list past its expiry, served on", [&] { serveListIssued(now() - 2 * kHour, now() - kHour); },
         "File list refused: it expired at "},
        {"time: a list that expires before it was issued, both ahead",
         [&] { serveListIssued(now() + 2 * kHour, now() + kHour); }, ", not after it was issued ("},
        {"time: a list that expires when it is issued",
         [&] {
             // The clock is read once, as two readings could fall in different seconds and make
             // the times unequal. An hour ahead, the list has not expired yet, so equality is the
             // only ground for refusal.
             const std::int64_t at = now() + kHour;
             serveListIssued(at, at);
         },
         ", not after it was issued ("},
        {"symlinks: a folder of the game that leads outside",
         [&] { fs::create_directory_symlink(outside(), game() + "data"); },
         "File 'data\\a.bin' is not fetched: a folder on its way is a symbolic link or no folder."},
        {"symlinks: a part file that leads outside",
         [&] { fs::create_symlink(outside() + "victim.txt", game() + "Kelvo.exe.part"); },
         "Kelvo.exe.part': it is a symbolic link."},
        {"symlinks: the log that leads outside",
         [&] { fs::create_symlink(outside() + "victim.txt", game() + "LauncherLog.txt"); }, "Updating finish."},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // Removes what the previous run or row left in the game folder. For a planted link,
        // remove_all deletes the link and not its target, so the outside folder keeps its
        // contents.
        for (const char* name :
             {"data", "Kelvo.exe", "Kelvo.exe.part", "LauncherLog.txt", "GameFileList.txt", "ZipList.txt",
              "DownloadedParts.txt", "ServerFileList.dat", "ServerFileList.dat.sig", "ServerFileList.txt"})
            fs::remove_all(game() + name);
        // The per-user store remembers the newest list taken. Left in place, it could have a later
        // row refused as a replay instead of for its own reason.
        fs::remove_all(dir / "config");
        server.clearFaults();
        server.clearAnswer("/filelist.dat.sig");
        server.setSignatureMode(SignedFile::FileList, SignatureMode::Valid);
        // Publishing follows the resets and precedes the row's own step, which would otherwise
        // have its list replaced by the honest one.
        server.publishGame(dir / "source", {{"Kelvo.exe"}});
        attack.arrange();
        // Taken after the row is arranged, so links it planted are part of the starting point and
        // only the launcher's own changes count.
        const auto outsideBefore = contentsOf(outside());
        const std::string launcher = readFile(game() + "halvory-launcher");
        const std::uint64_t before = bytesBelow(game());

        Outcome outcome = run();

        // Rows may end with different codes; what is required is an exit of its own, as a crash
        // would give -1.
        EXPECT_GE(outcome.exitCode, 0) << readFile(dir / "out.txt");
        EXPECT_EQ(contentsOf(outside()), outsideBefore);
        EXPECT_EQ(readFile(game() + "halvory-launcher"), launcher);
        EXPECT_EQ(readFile(game() + "halvory-launcher.conf"), "# the operator's settings\n");
        EXPECT_EQ(readFile(game() + "accounts.ini"), "[accounts]\n");
        // Matters most for the last row: the planted log link must be gone, with a file of the
        // launcher's own in its place.
        EXPECT_FALSE(fs::is_symlink(game() + "LauncherLog.txt"));
        // The honest game is a few kilobytes; the attacks would write megabytes.
        EXPECT_LT(bytesBelow(game()), before + kMiB);
        // The limit is 300 MiB, written in KiB.
        EXPECT_LT(outcome.peakKiB, 300 * 1024);
        const std::string log = readFile(game() + "LauncherLog.txt");
        // A run can leave everything intact for an unrelated reason, such as failing early. The
        // logged text ties the outcome to the check that the row is meant to reach.
        EXPECT_NE(log.find(attack.logged), std::string::npos) << log;
    }
}
