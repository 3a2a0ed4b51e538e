/*
 * Sets files on a running server, fetches them over HTTP and compares status, headers and body
 * with what was set. Most checks go through the httplib client; the HEAD check uses a raw
 * connection, because stray body bytes have to be seen on the wire. The last test reads the
 * server's own request log instead of the answers. Each test gets a fresh server from the fixture,
 * so files and log entries do not carry over.
 */
#include "tests/tools/operator_fixture.h"

using namespace operator_server;
using namespace std::chrono_literals;

using OperatorServerDownload = OperatorServerTest;

// The rows run in order against one server, so a later row for the same path also shows that the
// new value replaces the old. Values with line ends, and the empty one, show that nothing is
// trimmed or added.
TEST_F(OperatorServerDownload, VersionFilesAreServedExactlyAsSet) {
    struct Case {
        const char* path;
        std::function<void(OperatorServer&)> set;
        std::string expected;
    } cases[] = {
        {"/update/is_update.dat", [](OperatorServer& s) { s.setMaintenance(true); }, "true"},
        {"/update/is_update.dat", [](OperatorServer& s) { s.setMaintenance(false); }, "false"},
        {"/update/is_update.dat", [](OperatorServer& s) { s.setFile("/update/is_update.dat", "true\n"); }, "true\n"},
        {"/update/game_version.dat", [](OperatorServer& s) { s.setGameVersion(""); }, ""},
        {"/update/game_version.dat", [](OperatorServer& s) { s.setGameVersion("2.0.1\r\n"); }, "2.0.1\r\n"},
        {"/update/launcher_version.dat", [](OperatorServer& s) { s.setLauncherVersion("1.4.8"); }, "1.4.8"},
    };
    auto http = client();
    for (const auto& c : cases) {
        c.set(server);
        auto res = http->Get(c.path);
        // A failed request gives an empty Result, which must not be dereferenced, so the test
        // stops here.
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->body, c.expected) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.expected.size())) << c.path;
    }
}

TEST_F(OperatorServerDownload, RangesAnswerExactlyTheAskedBytes) {
    const std::string data = patternBytes(1000);
    server.setFile("/game1/data/a.bin.zip", data);
    // first and length name the slice of data that the body must equal. "bytes=-3" asks for the
    // last three bytes, so the slice starts at 1000 - 3 = 997; "bytes=900-5000" is cut at the end
    // of the file and leaves 1000 - 900 = 100. The 416 row has length 0, so it expects an empty
    // body.
    struct Case {
        const char* range;
        int status;
        std::size_t first;
        std::size_t length;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-9", 206, 0, 10, "bytes 0-9/1000"},
        {"bytes=990-999", 206, 990, 10, "bytes 990-999/1000"},
        {"bytes=500-", 206, 500, 500, "bytes 500-999/1000"},
        {"bytes=-3", 206, 997, 3, "bytes 997-999/1000"},
        {"bytes=900-5000", 206, 900, 100, "bytes 900-999/1000"},  // the last part of a file may ask past its end
        {"bytes=1000-1999", 416, 0, 0, "bytes */1000"},
        {"", 200, 0, 1000, ""},
    };
    auto http = client();  // one kept-alive connection for all, as the download threads use
    for (const auto& c : cases) {
        httplib::Headers headers;
        // The empty row sends no Range header at all and expects the plain 200.
        if (*c.range) headers.emplace("Range", c.range);
        auto res = http->Get("/game1/data/a.bin.zip", headers);
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        EXPECT_EQ(res->body, data.substr(c.first, c.length)) << c.range;
        // A missing header reads as an empty string, so the row without a range also checks that
        // no Content-Range is sent.
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(OperatorServerDownload, HeadAnnouncesTheLengthAndSendsNoBody) {
    server.setFile("/game1/big.pak.zip", patternBytes(5000));
    RawConnection raw(server.port());
    // A second request on the same connection shows that no body bytes
    // followed the first answer's head.
    raw.send(headRequest("/game1/big.pak.zip") + getRequest("/update/is_update.dat", "Connection: close\r\n"));
    RawReply reply = raw.read(10s);  // the server closes after the second answer
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.header("Content-Length"), "5000");
    // body() is everything after the first blank line, so it has to begin with the second answer's
    // status line, which is 15 characters long. A body after the HEAD answer would stand in front
    // of it.
    EXPECT_EQ(reply.body().substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(reply.body().ends_with("\r\n\r\nfalse"));
}

TEST_F(OperatorServerDownload, UnknownPathsAnswer404) {
    auto http = client();
    for (const char* path : {"/game1/missing.zip", "/update/", "/filelist.dat.bak", "/update/Launcher.exe"}) {
        auto res = http->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    server.setFile("/game1/x.bin", "x");
    // The path has been served before, so this covers a file that goes away, not just one that was
    // never there.
    server.removeFile("/game1/x.bin");
    EXPECT_EQ(http->Get("/game1/x.bin")->status, 404);
}

TEST_F(OperatorServerDownload, RequestLogShowsMethodPathRangeAndBody) {
    server.setFile("/game1/a.zip", patternBytes(100));
    auto http = client();
    http->Get("/game1/a.zip", {{"Range", "bytes=10-19"}});
    http->Head("/game1/a.zip");
    http->Post("/api/check_user_auth_data.php", "login=a&password=b", "application/x-www-form-urlencoded");
    http->Get("/account/setlang?account=al&lang=cn");

    // The four requests ran one after another, so the log's order is known and can be checked by
    // index.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/game1/a.zip");
    EXPECT_EQ(log[0].range, "bytes=10-19");
    EXPECT_EQ(log[0].status, 206);
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[1].range, "");
    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(log[2].body, "login=a&password=b");
    // The target is split at the "?": the path is logged without it, and the query separately,
    // also without it.
    EXPECT_EQ(log[3].path, "/account/setlang");
    EXPECT_EQ(log[3].query, "account=al&lang=cn");

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}
