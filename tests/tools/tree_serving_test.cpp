/*
 * Serves a directory tree from a temporary folder through the operator server and checks what
 * clients get: ranges, refusals, values set on the server, signature files and a file replaced
 * while it is being sent. The fixture writes the tree and hands it to the server before a test
 * body starts, so a test only sends requests, adds files or switches the server's behaviour. Raw
 * connections serve where a reused connection, an odd path or a partial body matters.
 */
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"
#include "tools/publisher/digests.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/statement_file.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>

using namespace operator_server;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A tree as halvory-publish leaves it, served from disk.
class OperatorServerTree : public OperatorServerTest {
protected:
    OperatorServerTree() {
        put("filelist.dat", "a.bin|" + md5Of("a") + "|1[a.bin.zip]\r\n");
        put("update/game_version.dat", "2.0");
        // This put also creates game1/, which the symlink below needs as its parent.
        put("game1/big.bin", big);
        put(".halvory-publish/state", "private");
        // The target really exists, so a 404 for the link or for the climbing path can't come from
        // a missing file.
        writeFile(dir / "outside.txt", "outside");
        fs::create_symlink(dir / "outside.txt", tree + "game1/link.txt");
        server.serveTree(tree);
    }
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(tree + name).parent_path());
        writeFile(tree + name, bytes);
    }

    // The order of these members matters: tree is built from dir, and the constructor body writes
    // files using tree and big.
    TempFolder dir;
    std::string tree = dir / "tree/";
    std::string big = noiseBytes(3 * 1024 * 1024 + 5);
};

}  // namespace

TEST_F(OperatorServerTree, ServesTheFilesWithRangesAndHeadOverOneConnection) {
    RawConnection raw(server.port());
    // Both ends of a byte range are inclusive, so this asks for 2999999 - 1000000 + 1 = 2000000
    // bytes.
    raw.send(getRequest("/game1/big.bin", "Range: bytes=1000000-2999999\r\n"));
    RawReply part = raw.read(500ms);
    EXPECT_EQ(part.status(), 206);
    EXPECT_EQ(part.header("Content-Range"), "bytes 1000000-2999999/" + std::to_string(big.size()));
    EXPECT_TRUE(part.body() == big.substr(1000000, 2000000));

    // Sent on the same connection, so a body wrongly following the HEAD answer would show here or
    // spoil the next answer.
    raw.send(headRequest("/game1/big.bin"));
    RawReply head = raw.read(300ms);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(big.size()));
    EXPECT_EQ(head.body(), "");
    raw.send(getRequest("/game1/big.bin", "Range: bytes=99999999-\r\n"));
    EXPECT_EQ(raw.read(300ms).status(), 416);

    auto http = client();
    EXPECT_TRUE(http->Get("/game1/big.bin")->body == big);
    EXPECT_EQ(http->Get("/update/game_version.dat")->body, "2.0");
    // What the tree lacks comes from the defaults.
    EXPECT_EQ(http->Get("/update/is_update.dat")->body, "false");
}

TEST_F(OperatorServerTree, NothingOutsideTheTreeAndNothingOfThePublisherIsServed) {
    for (const char* path : {"/game1/../../outside.txt", "/game1/link.txt", "/.halvory-publish/state",
                             "/game1//big.bin", "/game1/", "/game1"}) {
        RawConnection raw(server.port());
        raw.send(getRequest(path));
        EXPECT_EQ(raw.read(300ms).status(), 404) << path;
    }
}

TEST_F(OperatorServerTree, WhatIsSetHereComesFirstAndFaultsStillApply) {
    auto http = client();
    server.setGameVersion("3.0");
    EXPECT_EQ(http->Get("/update/game_version.dat")->body, "3.0");

    // The fault is good for one request, so the raw one must come first to take it; the client's
    // request after it gets the whole file.
    server.addFault("/game1/big.bin", Fault::stall(100).times(1));
    RawConnection raw(server.port());
    raw.send(getRequest("/game1/big.bin"));
    EXPECT_TRUE(raw.read(500ms).body() == big.substr(0, 100));
    EXPECT_TRUE(http->Get("/game1/big.bin")->body == big);
}

// A tree's statements are its publisher's; the switches still take them away
// or spoil them.
TEST_F(OperatorServerTree, TheTreesStatementsAreServedAndTheSignatureSwitchesStillWork) {
    const std::string list = readFile(tree + "filelist.dat");
    SignedStatement statement{StatementRole::FileList, "2.0", list.size(), publisher::sha256Hex(list), 1800000000};
    auto key = publisher::SigningKey::generate();
    put("filelist.dat.sig", publisher::statementFile(statement, key));
    auto http = client();
    EXPECT_EQ(http->Get("/filelist.dat.sig")->body, readFile(tree + "filelist.dat.sig"));

    server.setSignatureMode(SignedFile::FileList, SignatureMode::Missing);
    EXPECT_EQ(http->Get("/filelist.dat.sig")->status, 404);
    server.setSignatureMode(SignedFile::FileList, SignatureMode::Wrong);
    auto wrong = readSignedStatement(http->Get("/filelist.dat.sig")->body, server.listPublicKey(), StatementRole::FileList);
    EXPECT_EQ(wrong.problem, "its signature does not match the public key");
}

// An answer under way keeps the file it began with: a publish that renames a
// new file into place meanwhile changes only the answers after it.
TEST_F(OperatorServerTree, AFileReplacedWhileItIsSentIsSentWholeAsItWas) {
    // At 2 MiB a second the file of just over 3 MiB takes about a second and a half, which leaves
    // time to replace it.
    server.addFault("/game1/big.bin", Fault::rateLimit(2 * 1024 * 1024).times(1));
    RawConnection raw(server.port());
    raw.send(getRequest("/game1/big.bin"));
    // Without this wait the rename could come before the request, and the answer would rightly be
    // the new file.
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
    // The same length as the old file, so only the bytes tell which of the two was sent.
    const std::string next = noiseBytes(big.size(), 7);
    writeFile(dir / "next.bin", next);
    ASSERT_EQ(std::rename((dir / "next.bin").c_str(), (tree + "game1/big.bin").c_str()), 0);
    EXPECT_TRUE(raw.read(1s, 20s).body() == big);
    EXPECT_TRUE(client()->Get("/game1/big.bin")->body == next);
}
