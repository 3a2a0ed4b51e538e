#include "platform/file_operations.h"
#include "tests/update/update_run_fixture.h"
#include "tools/operator_server/publish.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <utility>

using operator_server::Fault;
using operator_server::SignedFile;
namespace fs = std::filesystem;

namespace {

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// The version a list is signed for decides the full check; the version file
// alone decides nothing, and while it disagrees with the list both are read
// again, a bounded number of times.
TEST_F(UpdateRunFixture, TheSignedVersionDecidesTheFullCheck) {
    struct Case {
        const char* name;
        std::string installed;
        std::optional<std::string> announced;  // read by the worker before the run
        std::string versionFile;               // what the server's version file says during the run
        std::optional<std::string> signedFor;  // nothing: the list is taken unsigned
        CheckMode mode;
        std::string versionAfter;
        int listFetches;
    } cases[] = {
        {"same version", "1.0", "1.0", "1.0", "1.0", CheckMode::Check, "1.0", 1},
        {"new version", "1.0", "2.0", "2.0", "2.0", CheckMode::FullCheck, "2.0", 1},
        {"first installation", "", std::nullopt, "1.0", "1.0", CheckMode::FullCheck, "1.0", 1},
        // Published while the worker read the old version file.
        {"list newer than the file read", "1.0", "1.0", "2.0", "2.0", CheckMode::FullCheck, "2.0", 2},
        // A cache, or someone on the way, holds the old list: the file alone changes nothing.
        {"version file ahead of the list", "1.0", "2.0", "2.0", "1.0", CheckMode::Check, "1.0", 3},
        // A publish cut short before the version files: the signed version counts.
        {"signed version ahead of the version file", "1.0", "1.0", "1.0", "1.1", CheckMode::FullCheck, "1.1", 3},
        {"unsigned list: the version file decides", "1.0", "2.0", "2.0", std::nullopt, CheckMode::FullCheck, "2.0", 1},
    };
    runOnce();  // installed, so each case's check has files to read
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setGameVersion(c.versionFile);
        server.clearAnswer("/filelist.dat.sig");
        if (c.signedFor) {
            SignedStatement statement = server.statementFor(SignedFile::FileList);
            statement.version = *c.signedFor;
            server.setAnswer("/filelist.dat.sig", server.signStatement(statement));
        }
        state.versions.gameVersion.set(c.installed);
        state.progress.checkMode = CheckMode::Check;
        UpdateConfig settings = config();
        settings.announcedVersion = c.announced;
        if (!c.signedFor) settings.listSource.listPublicKey.clear();
        server.clearRequests();
        const UpdateOutcome outcome = UpdateRun(engine, settings, hooks()).runUpdate();
        EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
        EXPECT_EQ(state.progress.checkMode.load(), c.mode);
        EXPECT_EQ(state.versions.gameVersion.get(), c.versionAfter);
        int fetches = 0;
        for (const auto& request : server.requests()) fetches += request.path == "/filelist.dat";
        EXPECT_EQ(fetches, c.listFetches);
    }
    EXPECT_NE(logText().find("The signed file list's game version '1.0' is taken."), std::string::npos);
}

// A hotfix published while a player downloads: the archive being fetched
// is gone from the server (404). The run fetches the list once more, keeps
// what it has that the new list still names, drops the gone download and
// asks for no gone archive again.
TEST_F(UpdateRunFixture, AReleaseReplacedDuringTheDownloadIsFollowedOnce) {
    const std::string oldArchive = "/game1/data/maps/big.bin.zip";
    const std::string newArchive = "/game1/data/maps/big.bin.hotfix.zip";
    // The hotfix goes live while the first part of the old archive is
    // answered (the observer runs before that answer is sent, so the
    // download cannot end first); every later request for it is answered 404.
    TempFolder hotfixSource;
    fs::copy(source.path(), hotfixSource.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string hotfixBig = pattern(5 * 1024 * 1024 + 123, 2);
    writeFile(hotfixSource / "data/maps/big.bin", hotfixBig);
    operator_server::PublishedSet hotfix = operator_server::publishFolder(hotfixSource.path(), {{"Kelvo.exe"}});
    std::string hotfixList = hotfix.fileList;
    hotfixList.replace(hotfixList.find("big.bin.zip"), 11, "big.bin.hotfix.zip");
    server.addFault(oldArchive, Fault::errorPage(404).only("GET").after(1));
    std::atomic<bool> replaced{false};
    server.setRequestObserver([&](const operator_server::LoggedRequest& request) {
        if (request.method != "GET" || request.path != oldArchive || replaced.exchange(true)) return;
        server.setFile(newArchive, hotfix.served[oldArchive]);
        server.setFileList(hotfixList);
    });
    // Each pass checks towards the sizes of its own list, whatever the pass before counted.
    std::vector<std::uint64_t> checkTotals;
    UpdateRunHooks asking = hooks();
    asking.countGameClients = [&] {
        checkTotals.push_back(state.progress.total);
        return 0;
    };
    const UpdateOutcome outcome = UpdateRun(engine, config(), asking).runUpdate();
    server.setRequestObserver(nullptr);
    EXPECT_EQ(outcome.result, UpdateResult::FolderMatches) << outcome.reason;
    std::uint64_t listed = 0;
    for (const auto& file : published) listed += file.size;  // the hotfix changed no size
    // The full check of the second pass reads the resource archive the first installed as well.
    const std::uint64_t resourceContent = std::string("{\"dark\":true}").size() + 70000;
    EXPECT_EQ(checkTotals, (std::vector<std::uint64_t>{listed, listed + resourceContent}));
    writeFile(source / "data/maps/big.bin", hotfixBig);
    expectGameMatchesSource();
    EXPECT_FALSE(fs::exists(game() + "data/maps/big.bin.zip"));

    const auto requests = server.requests();
    std::vector<std::size_t> lists;
    int gone = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path == "/filelist.dat") lists.push_back(i);
        if (requests[i].status == 404) ++gone;
    }
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_LE(gone, 10);  // at most the parts in flight
    for (std::size_t i = lists[1]; i < requests.size(); ++i) EXPECT_NE(requests[i].path, oldArchive);
    // No part that arrived is fetched again.
    std::set<std::pair<std::string, std::string>> parts;
    for (const auto& request : requests) {
        if (request.method != "GET" || request.status != 206) continue;
        EXPECT_TRUE(parts.insert({request.path, request.range}).second) << request.path << " " << request.range;
    }
    EXPECT_EQ(countOf(logText(), "The release moved on while files were fetched"), 1);
    EXPECT_NE(logText().find("is no longer on the server (HTTP 404): a newer release replaced it."), std::string::npos);
}

// A file the newest list still names but the server does not have: asked
// for once per list, never in a loop, and reported.
TEST_F(UpdateRunFixture, AFileTheServerNeverHasEndsTheRunAfterOneMoreList) {
    for (int status : {404, 410}) {
        SCOPED_TRACE(status);
        server.clearFaults();
        server.addFault("/game1/data/small.bin.zip", Fault::errorPage(status));
        server.clearRequests();
        const UpdateOutcome outcome = runOnce();
        EXPECT_EQ(outcome.result, UpdateResult::FolderDiffers);
        EXPECT_NE(outcome.reason.find("data\\small.bin (missing)"), std::string::npos) << outcome.reason;
        int asked = 0, lists = 0;
        for (const auto& request : server.requests()) {
            asked += request.path == "/game1/data/small.bin.zip";
            lists += request.path == "/filelist.dat";
        }
        EXPECT_EQ(lists, 2);
        EXPECT_EQ(asked, 2);  // one size query per list
    }
}
