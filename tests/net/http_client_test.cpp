/*
 * Runs the HTTP client against a live OperatorServer that is started afresh for each test. A test
 * loads files or faults into the server, calls a static HttpClient function, and then compares the
 * return value and received bytes with what was served and with the server's request log. The
 * suite names are aliases of one fixture, so they group the tests without changing the setup.
 * Faults must be in place before the call they should affect, and the log is read after the call
 * returns.
 */
#include "net/http_client.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using operator_server::Fault;
using operator_server::OperatorServer;

namespace {

// GoogleTest builds a new fixture object per test, so files, faults and the request log do not
// carry over from one test to the next.
struct Served : testing::Test {
    OperatorServer server;
    void SetUp() override {
        // SetUp runs once per test, so globalInit is called repeatedly within one process and has
        // to tolerate that.
        HttpClient::globalInit();
        server.start();
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
};

// A port nothing listens on: a freshly stopped server's.
std::string closedPortUrl() {
    OperatorServer gone;
    gone.start();
    // The address is copied while the server still runs, because the port belongs to that run and
    // the server object is gone when the caller uses the URL.
    std::string base = gone.baseUrl();
    gone.stop();
    return base;
}

}  // namespace

using GetText = Served;

TEST_F(GetText, DeliversTheBodyExactlyAndJudgesNoStatus) {
    struct Case {
        std::string body;
    } cases[] = {{"true"}, {"true\n"}, {""}, {"1.4.7"}};
    for (const auto& c : cases) {
        server.setFile("/update/is_update.dat", c.body);
        // The preset text shows that getText appends to the string instead of replacing it: for
        // the body "1.4.7" the result must be "kept:1.4.7", and for an empty body it stays
        // "kept:".
        std::string text = "kept:";
        long status = 0;
        EXPECT_TRUE(HttpClient::getText(url("/update/is_update.dat"), text, &status));
        EXPECT_EQ(text, "kept:" + c.body);
        EXPECT_EQ(status, 200);
    }
    server.addFault("/update/game_version.dat", Fault::errorPage(404));
    std::string page;
    long status = 0;
    // The return value says that an answer arrived whole, not that it was a success. A 404 still
    // gives true together with the text of the error page, so a caller that cares has to look at
    // the status.
    EXPECT_TRUE(HttpClient::getText(url("/update/game_version.dat"), page, &status));
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(page.empty());
}

TEST_F(GetText, GivesUpOnSilentOrMissingServers) {
    std::string text;
    EXPECT_FALSE(HttpClient::getText(closedPortUrl() + "/update/is_update.dat", text));

    server.addFault("/update/is_update.dat", Fault::hang());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpClient::getText(url("/update/is_update.dat"), text));
    auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound proves that the call really waited for the silent server instead of failing
    // at once. The upper bound proves that getText has a time limit of its own, since none is
    // passed here.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));

    server.setFile("/filelist.dat", std::string(4096, 'x'));
    // With 4096 bytes to deliver, the reset cuts the body short. A partial body has to count as a
    // failure, or a truncated file list could pass for a complete one.
    server.addFault("/filelist.dat", Fault::reset(100));
    EXPECT_FALSE(HttpClient::getText(url("/filelist.dat"), text));
}

TEST_F(GetText, RefusesSchemesOtherThanHttp) {
    std::string text;
    // libcurl can read local files through file URLs, so the scheme has to be refused before a
    // transfer. The empty text afterwards shows that no content slipped through.
    EXPECT_FALSE(HttpClient::getText("file:///etc/hostname", text));
    EXPECT_EQ(text, "");
}

using Request = Served;

TEST_F(Request, EmptyFormIsAGetAndAFormIsAPostOfExactlyThatBody) {
    // The password holds an ampersand and a space, which both have a meaning in a form. Encoded it
    // is "p%26ss+word", and the login succeeds only if the server decodes that back to "p&ss
    // word".
    server.addAccount("anna", "p&ss word");
    HttpClient::request(url("/api/get_news.php"), "");
    // The caller encodes the form. The request function sends the string as it is, which the
    // comparison with the logged body confirms.
    std::string body = HttpClient::request(url("/api/check_user_auth_data.php"), "login=anna&password=p%26ss+word");
    EXPECT_NE(body.find(":true"), std::string::npos) << body;

    auto requests = server.requests();
    // An ASSERT, because the lines below index both entries and would read past the end of a
    // shorter log.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "login=anna&password=p%26ss+word");
}

TEST_F(Request, ReturnsErrorPagesAndNothingWhenUnreachable) {
    server.addFault("/api/get_news.php", Fault::errorPage(500));
    // The function returns only the body, with no status, so a 500 page looks like any other text.
    // Only a failed transfer gives the empty string, and a caller must therefore check the
    // content, not just that there is some.
    EXPECT_FALSE(HttpClient::request(url("/api/get_news.php"), "").empty());
    EXPECT_EQ(HttpClient::request(closedPortUrl() + "/api/get_news.php", ""), "");
}

TEST_F(Request, FollowsRedirectsButAPasswordNeverLeavesItsHostNorGoesTwice) {
    OperatorServer other;  // another host: "localhost" against the first server's "127.0.0.1"
    other.start();
    other.addAccount("anna", "pw");
    // Both names lead to this machine, but they differ as host names, and the ports differ too, so
    // a redirect from one server to the other counts as leaving the host.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port());

    // A feed carries no secret and may be sent on.
    server.addFault("/api/get_news.php", Fault::redirect(302, elsewhere + "/api/get_news.php"));
    EXPECT_NE(HttpClient::request(url("/api/get_news.php"), "").find("\"data\""), std::string::npos);
    ASSERT_EQ(other.requests().size(), 1U);
    // The feed request is dropped from the log so that the check at the end of the loop sees only
    // requests caused by a password form.
    other.clearRequests();

    // A 307 or 308 asks the client to repeat the POST with its body, so it is not followed even on
    // the same host, and one request is logged. A 302 on the same host is followed, but the POST
    // turns into a GET without a body, which is logged as "GET " with nothing after the space. A
    // redirect to the other host is not followed for any of the listed statuses.
    struct Case {
        int status;
        std::string location;
        std::vector<std::string> seenHere;  // method and body of each request that arrived
    } cases[] = {
        {307, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}},
        {308, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}},
        {302, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}},
        {307, "/api/check_user_auth_data.php?again", {"POST login=anna&password=pw"}},
        {302, "/api/check_user_auth_data.php?moved", {"POST login=anna&password=pw", "GET "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        server.clearFaults();
        server.clearRequests();
        // The redirect is given only once. If the client wrongly repeated the form at the same
        // path, the second request would reach the real login and the body would contain ":true".
        server.addFault("/api/check_user_auth_data.php", Fault::redirect(c.status, c.location).times(1));
        std::string body = HttpClient::request(url("/api/check_user_auth_data.php"), "login=anna&password=pw");
        EXPECT_EQ(body.find(":true"), std::string::npos) << body;
        std::vector<std::string> seen;
        for (const auto& r : server.requests()) seen.push_back(r.method + " " + r.body);
        EXPECT_EQ(seen, c.seenHere);
        EXPECT_TRUE(other.requests().empty());
    }
}

TEST_F(Request, EndsARedirectLoop) {
    server.addFault("/api/get_news.php", Fault::redirect(302, "/api/get_news.php"));
    EXPECT_EQ(HttpClient::request(url("/api/get_news.php"), ""), "");
    // The first request plus ten followed redirects make 11. The next redirect is refused and the
    // call returns an empty string, as for any failed transfer.
    EXPECT_EQ(server.requests().size(), 11U);
}

using DownloadToFile = Served;

TEST_F(DownloadToFile, WritesTheBodyAndMovesTheMeter) {
    TempFolder dir;
    // The size is 3145745 bytes. The odd 17 bytes at the end make sure that a last, partly filled
    // block is written too.
    const std::string bytes(3 * 1024 * 1024 + 17, 'L');
    server.setFile("/update/Launcher.exe", bytes);
    LauncherState state;
    UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    EXPECT_TRUE(HttpClient::downloadToFile(url("/update/Launcher.exe"), fd.get(), state));
    fd.reset();
    EXPECT_EQ(readFile(dir / "out"), bytes);
    // The meter counts the bytes received and the total holds the full size, so the two meet at
    // 3145745 when the download is complete.
    EXPECT_EQ(state.progress.meter.get(), bytes.size());
    EXPECT_EQ(state.progress.total, bytes.size());
}

TEST_F(DownloadToFile, FailsOnResetStallAndStop) {
    TempFolder dir;
    server.setFile("/update/Launcher.exe", std::string(1 << 20, 'L'));
    // The body of 1 MiB is far larger than 1000 bytes, so the reset and the stall strike in the
    // middle of it. The rate limit keeps the last case from finishing before the stop flag is
    // noticed.
    struct Case {
        const char* name;
        Fault fault;
        bool stopFirst;
    } cases[] = {
        {"reset", Fault::reset(1000), false},
        {"stall", Fault::stall(1000), false},
        {"stop", Fault::rateLimit(64 * 1024), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.addFault("/update/Launcher.exe", c.fault);
        LauncherState state;
        // The flag is already up when the transfer begins, so the download has to look at the flag
        // itself and not wait for a change.
        state.stops.stopWorkers = c.stopFirst;
        UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        // The one second is the stall limit. It ends the stalled case quickly instead of leaving
        // the test to wait for the default.
        EXPECT_FALSE(HttpClient::downloadToFile(url("/update/Launcher.exe"), fd.get(), state, std::chrono::seconds(1)));
    }
}

TEST_F(DownloadToFile, ABlockTheCheckRefusesIsNotWrittenAndEndsTheTransfer) {
    TempFolder dir;
    server.setFile("/update/Launcher.exe", std::string(4 << 20, 'L'));
    LauncherState state;
    std::uint64_t seen = 0;
    int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_FALSE(HttpClient::downloadToFile(url("/update/Launcher.exe"), fd, state, std::chrono::seconds(30),
                                            [&](std::string_view block) {
                                                // The size is tested before the block is counted, so
                                                // a refused block never enters the sum. With blocks
                                                // of 16384 bytes, four would pass, since 65536 is
                                                // not above the limit, and the fifth would be
                                                // refused.
                                                if (seen + block.size() > 64 * 1024) return false;
                                                seen += block.size();
                                                return true;
                                            }));
    ::close(fd);
    // The file must hold exactly the accepted bytes. This fails if a block is written before the
    // check is asked.
    EXPECT_EQ(readFile(dir / "out"), std::string(seen, 'L'));
    EXPECT_LE(seen, 64u * 1024);
}

TEST_F(GetText, GetBytesHandsOverTheRawBody) {
    // The explicit length of 7 keeps the zero byte at the end, which a plain C string would lose.
    // Along with the bytes that are not valid UTF-8 it shows that the body is not treated as text.
    const std::string bytes = std::string("list\xff\xfe\0", 7) + std::string(100000, 'x');
    server.setFile("/filelist.dat", bytes);
    std::string received;
    long status = 0;
    // The sink returns how many bytes it took. Returning the full size lets the transfer go on.
    EXPECT_TRUE(HttpClient::getBytes(url("/filelist.dat"), [&](const char* data, std::size_t size) {
        received.append(data, size);
        return size;
    }, &status));
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(status, 200);

    // A sink that takes less ends the transfer as failed.
    EXPECT_FALSE(HttpClient::getBytes(url("/filelist.dat"), [](const char*, std::size_t) { return std::size_t{0}; }));
}

using DownloadRange = Served;

TEST_F(DownloadRange, AsksForTheRangeAndHandsEveryBlockToTheSink) {
    std::string bytes;
    // Neighbouring bytes differ (0, 7, 14 and so on), so lost or shifted bytes show up. The
    // pattern repeats every 256 bytes, and the range header compared at the end pins the offset
    // itself.
    for (int i = 0; i < 5 * 1024 * 1024; ++i) bytes += static_cast<char>(i * 7);
    server.setFile("/game1/data/a.zip", bytes);
    std::string received;
    CURLcode result = HttpClient::downloadRange(
        url("/game1/data/a.zip"), "2097152-4194303",
        [&](const char* data, std::size_t size) {
            received.append(data, size);
            return size;
        },
        [](curl_off_t, curl_off_t) { return 0; });
    EXPECT_EQ(result, CURLE_OK);
    // Both ends of an HTTP range are included: 4194303 - 2097152 + 1 gives 2097152 bytes, the
    // second 2 MiB of the file.
    EXPECT_EQ(received, bytes.substr(2097152, 2097152));
    EXPECT_EQ(server.requests().back().range, "bytes=2097152-4194303");
}

TEST_F(DownloadRange, StopsWhenTheProgressCheckOrTheSinkSaysSo) {
    server.setFile("/game1/a.zip", std::string(1 << 20, 'a'));
    server.addFault("/game1/a.zip", Fault::rateLimit(256 * 1024));
    auto keep = [](const char*, std::size_t size) { return size; };
    // A progress check that returns nonzero aborts the transfer. It waits for the first received
    // bytes, so the abort hits a running transfer, and the rate limit keeps that transfer from
    // being over too soon.
    EXPECT_EQ(HttpClient::downloadRange(url("/game1/a.zip"), "0-1048575", keep,
                                        [](curl_off_t, curl_off_t received) { return received > 0 ? 1 : 0; }),
              CURLE_ABORTED_BY_CALLBACK);
    server.clearFaults();
    // A sink that takes fewer bytes than offered is a write error to libcurl. The separate code
    // lets a caller tell it from an abort by the progress check.
    EXPECT_EQ(HttpClient::downloadRange(
                  url("/game1/a.zip"), "0-1048575", [](const char*, std::size_t) { return std::size_t{0}; },
                  [](curl_off_t, curl_off_t) { return 0; }),
              CURLE_WRITE_ERROR);
}

using QuerySize = Served;

TEST_F(QuerySize, ReadsTheAnnouncedLengthWithoutABody) {
    server.setFile("/game1/big.zip", std::string(123457, 'z'));
    // The caller creates the handle and cleans it up. querySize only borrows it.
    CURL* handle = curl_easy_init();
    EXPECT_EQ(HttpClient::querySize(url("/game1/big.zip"), handle), 123457U);
    curl_easy_cleanup(handle);
    EXPECT_EQ(server.requests().back().method, "HEAD");

    CURL* other = curl_easy_init();
    // No answer gives nullopt rather than 0, so an unreachable server cannot be mistaken for an
    // empty file.
    EXPECT_EQ(HttpClient::querySize(closedPortUrl() + "/game1/big.zip", other), std::nullopt);
    curl_easy_cleanup(other);
}

TEST_F(QuerySize, EndsAtItsLimitOrWhenCancelledWhenTheServerNeverAnswers) {
    server.setFile("/game1/big.zip", std::string(100, 'z'));
    server.addFault("/game1/big.zip", Fault::hang().only("HEAD"));
    CURL* handle = curl_easy_init();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpClient::querySize(url("/game1/big.zip"), handle, nullptr, std::chrono::milliseconds(800)),
              std::nullopt);
    auto waited = std::chrono::steady_clock::now() - started;
    // The bound lies a little below the limit of 800 ms to allow for timer inaccuracy, yet still
    // proves that the call waited.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_LT(waited, std::chrono::seconds(10));

    std::atomic<bool> cancel{false};
    // The flag is raised when the request reaches the server, so the cancel arrives while
    // querySize is waiting for the answer and not before it starts.
    server.setRequestObserver([&](const operator_server::LoggedRequest&) { cancel = true; });
    started = std::chrono::steady_clock::now();
    // The handle is used again after a query that timed out. With a limit of 30 seconds, returning
    // in under 10 can only be the work of the cancel flag.
    EXPECT_EQ(HttpClient::querySize(url("/game1/big.zip"), handle, &cancel, std::chrono::seconds(30)), std::nullopt);
    EXPECT_TRUE(cancel);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    curl_easy_cleanup(handle);
}
