/*
 * Publishes a small source game on an in-process operator server and runs the updater against it,
 * downloading into a separate, initially empty game folder. Tests arrange faults, queued answers
 * or settings first, then call runOnce, which builds the configuration and hooks afresh, so a
 * change takes effect at the next run. The state, log and engine outlive a run, so a second run in
 * the same test meets the digests and recorded parts the first one left.
 */
#pragma once

#include "net/sha256_digest.h"
#include "published/statement_text.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"
#include "update/update_run.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zip.h>

// A published game on the operator server, an empty game folder, and an
// update run wired to stand-ins for the player's answers.
struct UpdateRunFixture : testing::Test {
    TempFolder source;
    TempFolder dir;
    operator_server::OperatorServer server;
    LauncherState state;
    LauncherLog log;
    // Built after state and log and destroyed before them, because it is constructed from both.
    UpdateEngine engine{state, log};
    std::atomic<int> clients{0};
    // Each question takes one answer from the front. Once a list is empty, closing the game is
    // answered yes and disk space no.
    std::vector<bool> closeGameAnswers;
    std::vector<bool> diskSpaceAnswers;
    std::function<void()> onDiskSpaceQuestion = [] {};
    std::atomic<int> closeGameAsked{0}, diskSpaceAsked{0};
    // Assign this again after each republish, since expectGameMatchesSource walks this list.
    std::vector<operator_server::PublishedFile> published;
    // Threads unpacking archives while the download goes on.
    unsigned unpackThreads = defaultUnpackThreads();

    std::string game() const { return dir / "game/"; }

    void SetUp() override {
        log.setEchoToStdout(false);
        // The log lies beside the game folder, not in it, so emptying game() leaves the log and
        // tests can expect the folder to be empty.
        log.open(dir / "LauncherLog.txt");
        std::filesystem::create_directories(game());
        // The source must be complete before publishGame reads it. Derived fixtures supply their
        // own files through this virtual call.
        writeSourceGame();
        server.start();
        server.setMaintenance(false);
        published = server.publishGame(source.path(), {{"Kelvo.exe"}});
        state.endpoints.downloadBaseUrl.set(server.baseUrl());
        state.progress.checkMode = CheckMode::FullCheck;
    }

    virtual void writeSourceGame() {
        writeFile(source / "Kelvo.exe", "#!/bin/sh\necho client\n");
        writeFile(source / "data/small.bin", "small file");
        writeFile(source / "data/empty.bin", "");
        // Spans three parts of 2 MiB (2 + 2 + a little over 1), so tests can interrupt it with
        // some parts recorded and others missing.
        writeFile(source / "data/maps/big.bin", pattern(5 * 1024 * 1024 + 123));
        writeFile(source / "data/maps/two.bin", pattern(2 * 1024 * 1024));
        writeZip(source / "data/Resource/ui_resource.zip",
                 {{"ui/", ""}, {"ui/theme.json", "{\"dark\":true}"}, {"ui/icons/a.png", pattern(70000)}});
    }

    // Bytes that do not compress, so archives keep their size.
    static std::string pattern(std::size_t size, unsigned seed = 1) {
        // The fixed seed makes the bytes repeatable: the same size and seed give the same content,
        // while another seed gives a changed file of equal size.
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        return bytes;
    }

    static void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

    // The run's settings; the check mode as the state holds it now.
    UpdateConfig config() {
        UpdateConfig c;
        c.gameFolder = game();
        c.baseUrl = state.endpoints.downloadBaseUrl.get();
        c.checkMode = state.progress.checkMode;
        c.listSource.listPublicKey = server.listPublicKey();
        c.listSource.sleep = [](std::chrono::milliseconds) {};
        // Short, so that stalled transfers fail quickly; a test that must not see false stalls on
        // a busy machine raises it in its own copy.
        c.download.stallLimit = std::chrono::milliseconds(300);
        c.download.startSpacing = std::chrono::milliseconds(1);
        c.unpackThreads = unpackThreads;
        return c;
    }

    UpdateRunHooks hooks() {
        UpdateRunHooks h;
        h.countGameClients = [this] { return clients.load(); };
        h.confirmCloseGame = [this] {
            ++closeGameAsked;
            bool answer = closeGameAnswers.empty() ? true : closeGameAnswers.front();
            if (!closeGameAnswers.empty()) closeGameAnswers.erase(closeGameAnswers.begin());
            // Each yes closes one client, so with clients at 2 the run needs two yes answers
            // before it counts none.
            if (answer) clients = std::max(0, clients - 1);
            return answer;
        };
        h.confirmDiskSpace = [this] {
            ++diskSpaceAsked;
            // Runs before the answer is taken, so a test can make room on the disk before the run
            // tries again.
            onDiskSpaceQuestion();
            bool answer = diskSpaceAnswers.empty() ? false : diskSpaceAnswers.front();
            if (!diskSpaceAnswers.empty()) diskSpaceAnswers.erase(diskSpaceAnswers.begin());
            return answer;
        };
        return h;
    }

    // A case of a table starts from an empty game folder and a server without faults.
    void startCase() {
        std::filesystem::remove_all(game());
        std::filesystem::create_directories(game());
        // The engine is not reset here: its cached digests and recorded parts carry over unless
        // the case uses an engine of its own.
        server.clearFaults();
        server.clearRequests();
    }

    UpdateOutcome runOnce() { return UpdateRun(engine, config(), hooks()).runUpdate(); }

    // Serves text as the chunk manifest, with its statement signed by the
    // list key, issued now unless times says otherwise.
    void setManifest(const std::string& text, const std::function<void(SignedStatement&)>& times = {}) {
        SignedStatement statement;
        statement.role = StatementRole::Chunks;
        statement.version = "1.0";
        statement.size = text.size();
        statement.sha256 = sha256Hex(text);
        statement.issued = std::time(nullptr);
        // Runs after the defaults are filled in and before signing, so the signature covers
        // whatever it changes.
        if (times) times(statement);
        server.setFile("/chunks.dat", text);
        server.setFile("/chunks.dat.sig", server.signStatement(statement));
    }

    std::string logText() {
        log.flush();
        return readFile(dir / "LauncherLog.txt");
    }

    // Every published file is in the game folder with the published bytes.
    void expectGameMatchesSource() {
        for (const auto& file : published) {
            std::string relative = file.name;
            // Published names use backslashes: "data\maps\big.bin" is compared as
            // "data/maps/big.bin". Extra files in the game folder are not noticed.
            for (char& c : relative)
                if (c == '\\') c = '/';
            EXPECT_EQ(readFile(game() + relative), readFile(source / relative)) << relative;
        }
    }

    // Ranges keep request order and duplicates, as "bytes=0-2097151", so a part fetched twice
    // shows up twice.
    std::vector<std::string> rangesRequested(const std::string& path) const {
        std::vector<std::string> ranges;
        for (const auto& request : server.requests())
            if (request.path == path && request.method == "GET") ranges.push_back(request.range);
        return ranges;
    }
};

inline void UpdateRunFixture::writeZip(const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        if (name.back() == '/') {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip does not copy this buffer, so the entries must stay alive until zip_close, which
        // reads them and writes the archive.
        zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(archive), 0);
}
