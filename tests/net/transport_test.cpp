/*
 * Runs the transport's calls against a real HTTP server that each test starts for itself, and
 * checks both the data delivered and the way each call ends. A test first gives the server files,
 * accounts or faults, then makes the call, then compares the FetchResult with what the server
 * logged. Plain fetches count any complete answer as a success, while ranged batch transfers
 * reject a status they did not ask for. Batch transfers move only while pump() is called, so those
 * tests go through helpers that pump until nothing is running. Time limits are checked with a
 * steady clock and wide bounds.
 */
#include "net/transport.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using operator_server::Fault;
using operator_server::OperatorServer;

namespace {

// The fixture behind most suites here; the aliases further down only give it other names for the
// test output. GoogleTest builds a new one for each test, so files, faults and logged requests
// never carry over.
struct Served : testing::Test {
    OperatorServer server;
    void SetUp() override { server.start(); }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
};

// A port nothing listens on: a freshly stopped server's.
std::string closedPortUrl() {
    // The server runs once so that the address has a real port, and its base URL is read before
    // stop() while that port is still its own. A connection made afterwards finds no listener.
    OperatorServer gone;
    gone.start();
    std::string base = gone.baseUrl();
    gone.stop();
    return base;
}

}  // namespace

using GetText = Served;
using Kind = FetchError::Kind;

TEST_F(GetText, DeliversTheBodyExactlyAndJudgesNoStatus) {
    // "true" and "true\n" are separate cases so that a trimmed line end would show. The empty body
    // has to count as a success too, not as a missing answer.
    struct Case {
        std::string body;
    } cases[] = {{"true"}, {"true\n"}, {""}, {"1.4.7"}};
    for (const auto& c : cases) {
        server.setFile("/update/is_update.dat", c.body);
        FetchResult answer = transport().getText({url("/update/is_update.dat")});
        EXPECT_TRUE(answer.ok());
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.status, 200);
    }
    // ok() means that a complete answer arrived, whatever its status. A caller of getText must
    // therefore look at status itself, or it would take the text of a 404 page for the file.
    server.addFault("/update/game_version.dat", Fault::errorPage(404));
    FetchResult page = transport().getText({url("/update/game_version.dat")});
    EXPECT_TRUE(page.ok());
    EXPECT_EQ(page.status, 404);
    EXPECT_FALSE(page.body.empty());
}

TEST_F(GetText, GivesUpOnSilentOrMissingServersAndSaysWhy) {
    FetchResult closed = transport().getText({closedPortUrl() + "/update/is_update.dat"});
    EXPECT_TRUE(closed.failedWith(Kind::Unreachable));
    EXPECT_NE(closed.reason(), "");  // the log line after a failed version or list fetch
    // Status 0 means no HTTP answer came at all, which tells this apart from an error page.
    EXPECT_EQ(closed.status, 0);

    server.addFault("/update/is_update.dat", Fault::hang());
    // No limit is passed, so this measures the default one. The lower bound catches a call that
    // gives up at once, and the upper bound leaves room for a slow machine.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(transport().getText({url("/update/is_update.dat")}).failedWith(Kind::TimedOut));
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));

    // The file is much longer than the 100 given to reset(), so the connection breaks with the
    // body incomplete. That must end as Broken and not as a short but successful answer.
    server.setFile("/filelist.dat", std::string(4096, 'x'));
    server.addFault("/filelist.dat", Fault::reset(100));
    FetchResult cut = transport().getText({url("/filelist.dat")});
    EXPECT_TRUE(cut.failedWith(Kind::Broken)) << cut.reason();
    EXPECT_NE(cut.reason(), "");
}

TEST_F(GetText, RefusesSchemesOtherThanHttp) {
    // The body is checked as well as the kind, because a refusal that still handed over the local
    // file's text would be no refusal.
    FetchResult file = transport().getText({"file:///etc/hostname"});
    EXPECT_TRUE(file.failedWith(Kind::Refused));
    EXPECT_EQ(file.body, "");
}

using Request = Served;

TEST_F(Request, EmptyFormIsAGetAndAFormIsAPostOfExactlyThatBody) {
    // The password holds an ampersand and a space, so its form encoding differs from the plain
    // text: "p%26ss+word". If the transport encoded the form once more, %26 would become %2526 and
    // the login would fail.
    server.addAccount("anna", "p&ss word");
    transport().request({url("/api/get_news.php")});
    std::string body =
        transport().request({url("/api/check_user_auth_data.php"), "login=anna&password=p%26ss+word"}).body;
    // The server answers with ":true" only if it decoded the form back to the account's password,
    // so this checks the whole way there and not just the bytes sent.
    EXPECT_NE(body.find(":true"), std::string::npos) << body;

    auto requests = server.requests();
    // An ASSERT, since the lines below index both entries. The log keeps the order of arrival: the
    // feed first, then the login.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "login=anna&password=p%26ss+word");
}

TEST_F(Request, ReturnsErrorPagesAndNothingWhenUnreachable) {
    // As with getText, a 500 is an answer and its page is kept. Only the failed connection below
    // leaves the body empty.
    server.addFault("/api/get_news.php", Fault::errorPage(500));
    FetchResult page = transport().request({url("/api/get_news.php")});
    EXPECT_TRUE(page.ok());
    EXPECT_EQ(page.status, 500);
    EXPECT_FALSE(page.body.empty());
    FetchResult closed = transport().request({closedPortUrl() + "/api/get_news.php"});
    EXPECT_TRUE(closed.failedWith(Kind::Unreachable));
    EXPECT_EQ(closed.body, "");
}

TEST_F(Request, FollowsRedirectsButAPasswordNeverLeavesItsHostNorGoesTwice) {
    OperatorServer other;  // another host: "localhost" against the first server's "127.0.0.1"
    other.start();
    other.addAccount("anna", "pw");
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port());

    // A feed carries no secret and may be sent on.
    server.addFault("/api/get_news.php", Fault::redirect(302, elsewhere + "/api/get_news.php"));
    // The first server answers this path with a redirect only, so finding "data" means the second
    // server's feed was fetched. Its log must then be cleared, because every case below expects it
    // to be empty.
    EXPECT_NE(transport().request({url("/api/get_news.php")}).body.find("\"data\""), std::string::npos);
    ASSERT_EQ(other.requests().size(), 1U);
    other.clearRequests();

    // A 307 or 308 repeats the POST with its body, so following one would send the password again;
    // that is refused even on the same host. A 302 is followed with a GET that has no body, which
    // is accepted on the same host but still refused towards another one.
    struct Case {
        int status;
        std::string location;
        std::vector<std::string> seenHere;  // method and body of each request that arrived
        bool refused;
    } cases[] = {
        {307, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}, true},
        {308, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}, true},
        {302, elsewhere + "/api/check_user_auth_data.php", {"POST login=anna&password=pw"}, true},
        {307, "/api/check_user_auth_data.php?again", {"POST login=anna&password=pw"}, true},
        {302, "/api/check_user_auth_data.php?moved", {"POST login=anna&password=pw", "GET "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        server.clearFaults();
        server.clearRequests();
        // The redirect applies once. In the last case the followed GET goes to the same path and
        // must get an ordinary answer, where a lasting fault would redirect it again and again.
        server.addFault("/api/check_user_auth_data.php", Fault::redirect(c.status, c.location).times(1));
        FetchResult answer = transport().request({url("/api/check_user_auth_data.php"), "login=anna&password=pw"});
        // No case may end in a login: the refused ones stop early, and the followed GET no longer
        // carries the form.
        EXPECT_EQ(answer.body.find(":true"), std::string::npos) << answer.body;
        EXPECT_EQ(answer.failedWith(Kind::Refused), c.refused);
        std::vector<std::string> seen;
        // Method and body are joined by a space, so a GET without a body reads "GET " with the
        // space at its end, as the last case lists it.
        for (const auto& r : server.requests()) seen.push_back(r.method + " " + r.body);
        EXPECT_EQ(seen, c.seenHere);
        EXPECT_TRUE(other.requests().empty());
    }
}

TEST_F(Request, EndsARedirectLoop) {
    // The target is the redirecting path itself and the fault has no times(), so only the
    // transport's own limit ends this. The 11 requests are the first one and ten followed
    // redirects; the redirect in the eleventh answer is refused.
    server.addFault("/api/get_news.php", Fault::redirect(302, "/api/get_news.php"));
    FetchResult answer = transport().request({url("/api/get_news.php")});
    EXPECT_TRUE(answer.failedWith(Kind::Refused));
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(server.requests().size(), 11U);
}

using DownloadToFile = Served;

TEST_F(DownloadToFile, WritesTheBodyAndReportsItsProgress) {
    TempFolder dir;
    // 3 MiB and 17 bytes, 3145745 in all: the odd tail would show a last, partly filled block that
    // was lost or not reported.
    const std::string bytes(3 * 1024 * 1024 + 17, 'L');
    server.setFile("/update/Launcher.exe", bytes);
    std::uint64_t received = 0, total = 0;
    // Returning true lets the transfer go on. Each call overwrites the last values, so the checks
    // below see the final report, where both numbers must equal the file's size.
    auto progress = [&](std::uint64_t now, std::uint64_t announced) {
        received = now;
        total = announced;
        return true;
    };
    UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    // The transport only borrows the descriptor. The test keeps ownership and closes it before
    // reading the file back.
    EXPECT_TRUE(transport().downloadToFile({url("/update/Launcher.exe")}, fd.get(), progress).ok());
    fd.reset();
    EXPECT_EQ(readFile(dir / "out"), bytes);
    EXPECT_EQ(received, bytes.size());
    EXPECT_EQ(total, bytes.size());
}

TEST_F(DownloadToFile, FailsOnResetStallAndStop) {
    TempFolder dir;
    server.setFile("/update/Launcher.exe", std::string(1 << 20, 'L'));
    struct Case {
        const char* name;
        Fault fault;
        bool stopFirst;
        Kind ended;
    } cases[] = {
        {"reset", Fault::reset(1000), false, Kind::Broken},
        {"stall", Fault::stall(1000), false, Kind::TimedOut},
        {"stop", Fault::rateLimit(64 * 1024), true, Kind::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.addFault("/update/Launcher.exe", c.fault);
        auto progress = [&c](std::uint64_t, std::uint64_t) { return !c.stopFirst; };
        UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        FetchResult result =
            transport().downloadToFile({url("/update/Launcher.exe")}, fd.get(), progress, std::chrono::seconds(1));
        EXPECT_TRUE(result.failedWith(c.ended)) << result.reason();
    }
}

TEST_F(DownloadToFile, ABlockTheCheckRefusesIsNotWrittenAndEndsTheTransfer) {
    TempFolder dir;
    server.setFile("/update/Launcher.exe", std::string(4 << 20, 'L'));
    std::uint64_t seen = 0;
    int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FetchResult result = transport().downloadToFile({url("/update/Launcher.exe")}, fd, {}, std::chrono::seconds(30),
                                                    [&](std::string_view block) {
                                                        // Adding before comparing refuses the block that
                                                        // would pass 64 KiB, not the one after it. With
                                                        // blocks of 16384 bytes, four make exactly 65536 and
                                                        // are taken, and the fifth is refused.
                                                        if (seen + block.size() > 64 * 1024) return false;
                                                        seen += block.size();
                                                        return true;
                                                    });
    EXPECT_TRUE(result.failedWith(Kind::SinkRefused));
    ::close(fd);
    // seen counts accepted blocks only, so a refused block that was written anyway would make the
    // file longer than this string.
    EXPECT_EQ(readFile(dir / "out"), std::string(seen, 'L'));
    EXPECT_LE(seen, 64u * 1024);
}

TEST_F(GetText, GetBytesHandsOverTheRawBody) {
    // The explicit length of 7 keeps the zero byte, four letters and three raw bytes; without it
    // the string would end before the zero. The long tail makes the body larger than a few bytes
    // of text.
    const std::string bytes = std::string("list\xff\xfe\0", 7) + std::string(100000, 'x');
    server.setFile("/filelist.dat", bytes);
    std::string received;
    FetchResult answer = transport().getBytes({url("/filelist.dat")}, [&](const char* data, std::size_t size) {
        received.append(data, size);
        // The sink returns how many bytes it took. Returning the full size means go on, and the
        // second sink below returns 0 to refuse.
        return size;
    });
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(answer.status, 200);

    // A sink that takes less ends the transfer as failed.
    EXPECT_TRUE(transport()
                    .getBytes({url("/filelist.dat")}, [](const char*, std::size_t) { return std::size_t{0}; })
                    .failedWith(Kind::SinkRefused));
}

// What the list's fetch relies on to move nothing when nothing changed, and
// to stop an answer that never ends.
TEST_F(GetText, SendsAndReadsValidatorsAndStopsAtItsCap) {
    server.setFile("/filelist.dat", std::string(4096, 'x'));
    FetchResult first = transport().getText({url("/filelist.dat")});
    ASSERT_EQ(first.status, 200);
    ASSERT_NE(first.etag, "");

    FetchRequest again{url("/filelist.dat")};
    // The same request object is sent twice with the first ETag: once while the file is unchanged,
    // once after it was replaced.
    again.ifNoneMatch = first.etag;
    FetchResult unchanged = transport().getText(again);
    EXPECT_TRUE(unchanged.ok());
    EXPECT_EQ(unchanged.status, 304);
    // A 304 is a success with no body, so a caller must keep its earlier copy and not store this
    // empty one.
    EXPECT_EQ(unchanged.body, "");
    EXPECT_EQ(unchanged.etag, first.etag);

    // The new content has the same length as the old, so a validator that depended on the length
    // alone would not notice the change.
    server.setFile("/filelist.dat", std::string(4096, 'y'));
    FetchResult changed = transport().getText(again);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, std::string(4096, 'y'));
    EXPECT_NE(changed.etag, first.etag);

    std::string taken;
    FetchResult capped = transport().getBytes(
        {url("/filelist.dat")},
        [&](const char* data, std::size_t size) {
            taken.append(data, size);
            return size;
        },
        GetLimits::whileMoving(std::chrono::seconds(30), 1000));
    // The sink took everything it was offered, yet the end is SinkRefused: the cap of 1000 bytes
    // uses the same kind, and only the reason tells the two apart. The file has 4096 bytes, so the
    // cap must strike.
    EXPECT_TRUE(capped.failedWith(Kind::SinkRefused));
    EXPECT_EQ(capped.reason(), "the answer passed 1000 bytes");
    EXPECT_LE(taken.size(), 1000u);
}

// One batch of ranged transfers against the test's server.
struct Batch : Served {
    // Declared in the derived fixture, so it is destroyed before the server it talks to. It can be
    // null, which is why each test asserts it first.
    std::unique_ptr<TransferBatch> batch = transport().transferBatch({.connectionsPerServer = 3});
    TransferBatch::Id next = 1;

    // The sink keeps a reference to the string, which must therefore stay alive and in place until
    // the transfer has ended.
    TransferBatch::Id start(const FetchRequest& fetch, std::string& into) {
        const TransferBatch::Id id = next++;
        batch->start(id, fetch, {.sink = [&into](const char* data, std::size_t size) {
                         into.append(data, size);
                         return size;
                     }});
        return id;
    }
    // Pumps until every started transfer has ended; their results by id.
    std::map<TransferBatch::Id, FetchResult> finish() {
        // pump() hands out each ended transfer's result. The last call with no waiting collects
        // results that are still undelivered when running() has reached zero.
        std::map<TransferBatch::Id, FetchResult> ended;
        while (batch->running() > 0)
            for (auto& done : batch->pump(std::chrono::milliseconds(100))) ended[done.id] = done.result;
        for (auto& done : batch->pump(std::chrono::milliseconds(0))) ended[done.id] = done.result;
        return ended;
    }
    FetchResult fetchOne(const FetchRequest& fetch, std::string& into) {
        const auto id = start(fetch, into);
        // finish() drains the whole batch, so results of other transfers started earlier would be
        // dropped here. at() throws if this one never reported an end.
        return finish().at(id);
    }
};

TEST_F(Batch, AsksForTheRangeAndHandsEveryBlockToTheSink) {
    ASSERT_TRUE(batch);
    std::string bytes;
    // Neighbouring bytes differ, so a part that starts one byte early or late does not compare
    // equal.
    for (int i = 0; i < 5 * 1024 * 1024; ++i) bytes += static_cast<char>(i * 7);
    server.setFile("/game1/data/a.zip", bytes);
    std::string received;
    // Both ends of a range are included: 4194303 - 2097152 + 1 gives 2097152 bytes, the third and
    // fourth MiB. The transport puts "bytes=" in front itself.
    FetchResult result = fetchOne({.url = url("/game1/data/a.zip"), .range = "2097152-4194303"}, received);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.code(), 0);  // the number a failed part logs
    // For a part, length is the size of the whole file, 5 MiB here, and not the 2 MiB that were
    // sent.
    EXPECT_EQ(result.length, bytes.size());
    EXPECT_FALSE(result.multiplexed);
    EXPECT_EQ(received, bytes.substr(2097152, 2097152));
    EXPECT_EQ(server.requests().back().range, "bytes=2097152-4194303");
}

TEST_F(Batch, EndsATransferWhenAskedOrWhenTheSinkRefuses) {
    ASSERT_TRUE(batch);
    server.setFile("/game1/a.zip", std::string(1 << 20, 'a'));
    server.addFault("/game1/a.zip", Fault::rateLimit(64 * 1024));
    std::string some;
    const auto id = start({.url = url("/game1/a.zip"), .range = "0-1048575"}, some);
    while (some.empty()) batch->pump(std::chrono::milliseconds(100));
    // Pumping until the first bytes are in makes sure the transfer is stopped midway. end()
    // returns no result; it comes out of a later pump as Cancelled.
    batch->end(id);
    auto ended = finish();
    ASSERT_EQ(ended.count(id), 1U);
    EXPECT_TRUE(ended[id].failedWith(Kind::Cancelled));
    EXPECT_NE(ended[id].code(), 0);
    server.clearFaults();
    // start() has already moved next past the ended transfer, so this id is unused and at(next)
    // below finds the new result.
    batch->start(next, {.url = url("/game1/a.zip"), .range = "0-1048575"},
                 {.sink = [](const char*, std::size_t) { return std::size_t{0}; }});
    EXPECT_TRUE(finish().at(next).failedWith(Kind::SinkRefused));
}

// Only the answer asked for reaches the sink: an error page or a whole body
// for a range ends the transfer before its first byte is handed on.
TEST_F(Batch, AnswersOtherThanThePartNeverReachTheSink) {
    ASSERT_TRUE(batch);
    server.setFile("/game1/a.zip", std::string(300000, 'a'));
    // The first four cases fail by their status. The last gets a 200 with the whole file, which
    // would put wrong bytes in the part's place if it were accepted as the 206 a range asks for.
    struct Case {
        const char* name;
        Fault fault;
        long status;
        std::optional<std::chrono::seconds> retryAfter;
    } cases[] = {
        {"server error", Fault::errorPage(500), 500, std::nullopt},
        {"not found", Fault::errorPage(404), 404, std::nullopt},
        {"too many requests", Fault::errorPage(429).retryAfterHeader("7"), 429, std::chrono::seconds(7)},
        {"unavailable until a date", Fault::errorPage(503).retryAfterHeader("Fri, 01 Jan 2100 00:00:00 GMT"), 503,
         std::nullopt},
        {"range ignored", Fault::ignoreRanges(), 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.addFault("/game1/a.zip", c.fault);
        std::string handedOn;
        FetchResult result = fetchOne({.url = url("/game1/a.zip"), .range = "0-99999"}, handedOn);
        EXPECT_EQ(handedOn.size(), 0U);
        EXPECT_TRUE(result.failedWith(Kind::Status));
        EXPECT_EQ(result.status, c.status);
        // A Retry-After date is turned into the time left until then, which depends on the day the
        // test runs, so only a lower bound can be checked. A missing value counts as zero and
        // fails.
        if (c.status == 503)
            EXPECT_GT(result.retryAfter.value_or(std::chrono::seconds(0)), std::chrono::hours(24));  // a date
        else
            EXPECT_EQ(result.retryAfter, c.retryAfter);
    }
    // Without a range the whole body is the answer asked for.
    server.clearFaults();
    std::string whole;
    // The same 200 that ended the ranged transfer is right here, because no range was asked for.
    FetchResult result = fetchOne({.url = url("/game1/a.zip")}, whole);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(whole.size(), 300000U);
    EXPECT_EQ(server.requests().back().range, "");
}

// Many transfers at once over HTTP/1.1 ride the batch's few kept
// connections, each opened once, and one after another reuse them.
TEST_F(Batch, CarriesManyTransfersOnItsKeptConnections) {
    ASSERT_TRUE(batch);
    server.setFile("/game1/a.zip", std::string(1000, 'a'));
    // A fresh server's very first answers, given in parallel, race inside
    // cpp-httplib (ThreadSanitizer sees it): one goes alone first.
    std::string first;
    // connectionsOpened counts for one transfer only, so the test adds up the numbers of all of
    // them.
    long opened = fetchOne({.url = url("/game1/a.zip"), .range = "0-99"}, first).connectionsOpened;
    // Sized once and never grown, because each running sink holds a reference to its own element.
    std::vector<std::string> bodies(30);
    std::vector<TransferBatch::Id> ids;
    for (auto& body : bodies) ids.push_back(start({.url = url("/game1/a.zip"), .range = "0-99"}, body));
    auto ended = finish();
    for (auto id : ids) {
        ASSERT_TRUE(ended.at(id).ok()) << ended.at(id).reason();
        opened += ended.at(id).connectionsOpened;
    }
    for (const auto& body : bodies) EXPECT_EQ(body, std::string(100, 'a'));
    std::string again;
    FetchResult later = fetchOne({.url = url("/game1/a.zip"), .range = "100-199"}, again);
    // The earlier transfers have ended but their connections stay open, so a later one needs no
    // new connection.
    EXPECT_EQ(later.connectionsOpened, 0);
    std::set<std::uint64_t> connections;
    for (const auto& request : server.requests())
        if (request.path == "/game1/a.zip") connections.insert(request.connection);
    EXPECT_LE(connections.size(), 3U);
    // The server's log and the transport's own count must agree: every connection opened carried a
    // request, and none was left out of the count.
    EXPECT_EQ(static_cast<std::size_t>(opened), connections.size());
}

using QuerySize = Served;

TEST_F(QuerySize, ReadsTheAnnouncedLengthWithoutABody) {
    server.setFile("/game1/big.zip", std::string(123457, 'z'));
    auto connection = transport().keepConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(transport().querySize({url("/game1/big.zip")}, *connection).length, 123457U);
    // HEAD brings the headers alone, so the size is learned without moving the file.
    EXPECT_EQ(server.requests().back().method, "HEAD");

    auto other = transport().keepConnection();
    ASSERT_TRUE(other);
    FetchResult closed = transport().querySize({closedPortUrl() + "/game1/big.zip"}, *other);
    // An unknown size is nullopt and not 0, which would read as an empty file.
    EXPECT_EQ(closed.length, std::nullopt);
    EXPECT_TRUE(closed.failedWith(Kind::Unreachable));
}

TEST_F(QuerySize, EndsAtItsLimitOrWhenCancelledWhenTheServerNeverAnswers) {
    server.setFile("/game1/big.zip", std::string(100, 'z'));
    // Only HEAD hangs, the method querySize uses. No cancel flag is passed in the first call, so
    // its 800 ms limit alone can end it.
    server.addFault("/game1/big.zip", Fault::hang().only("HEAD"));
    auto connection = transport().keepConnection();
    ASSERT_TRUE(connection);
    auto started = std::chrono::steady_clock::now();
    FetchResult limited =
        transport().querySize({url("/game1/big.zip")}, *connection, nullptr, std::chrono::milliseconds(800));
    EXPECT_EQ(limited.length, std::nullopt);
    EXPECT_TRUE(limited.failedWith(Kind::TimedOut));
    auto waited = std::chrono::steady_clock::now() - started;
    // 700 rather than 800 leaves some slack for timers.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_LT(waited, std::chrono::seconds(10));

    std::atomic<bool> cancel{false};
    // The flag is set once the request has reached the server, so the query is cancelled while it
    // waits for an answer. The test's thread is inside querySize then, hence the atomic.
    server.setRequestObserver([&](const operator_server::LoggedRequest&) { cancel = true; });
    started = std::chrono::steady_clock::now();
    FetchResult cancelled =
        transport().querySize({url("/game1/big.zip")}, *connection, &cancel, std::chrono::seconds(30));
    EXPECT_EQ(cancelled.length, std::nullopt);
    EXPECT_TRUE(cancelled.failedWith(Kind::Cancelled));
    EXPECT_TRUE(cancel);
    // Far below the 30 second limit, so it was the flag that ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
