/*
 * Sets a fault on a path, sends requests and checks what arrives: answers that are cut, held back,
 * slowed, repeated, replaced or given a false length. RawConnection is used where exact bytes or
 * the way a connection ends matter, and httplib where a client's view does. Loops that set a fault
 * per row clear the old ones first, so that no row meets the fault of the row before. The last
 * tests cover which requests a fault takes, stopping with clients held, and the choice of ports.
 */
#include "tests/tools/operator_fixture.h"

#include <future>
#include <sys/socket.h>
#include <thread>

using namespace operator_server;
using namespace std::chrono_literals;

class OperatorServerFaults : public OperatorServerTest {
protected:
    // The base class has already started the server, and data is filled before this body runs, so
    // the file is added to a live server.
    OperatorServerFaults() { server.setFile(kPath, data); }

    static constexpr const char* kPath = "/game1/big.pak.zip";
    const std::string data = patternBytes(100000);
};

TEST_F(OperatorServerFaults, StallSendsThePrefixThenNothing) {
    server.addFault("/game1/*", Fault::stall(1000));
    RawConnection raw(server.port());
    raw.send(getRequest(kPath));
    // read() comes back once a second has passed without a byte. Both flags are then still false,
    // which tells a stalled connection from an ended one.
    RawReply reply = raw.read(1s);
    EXPECT_FALSE(reply.closed || reply.reset);
    EXPECT_EQ(reply.header("Content-Length"), "100000");
    EXPECT_EQ(reply.body(), data.substr(0, 1000));

    // A client with a time limit gives up without a complete body.
    auto res = client(1s)->Get(kPath);
    EXPECT_FALSE(res);
}

TEST_F(OperatorServerFaults, HangAnswersNothing) {
    server.addFault(kPath, Fault::hang());
    RawConnection raw(server.port());
    raw.send(getRequest(kPath));
    RawReply reply = raw.read(1s, 1s);  // nothing within a second
    EXPECT_EQ(reply.bytes, "");
    EXPECT_FALSE(reply.closed || reply.reset);
}

TEST_F(OperatorServerFaults, ResetCutsTheConnectionAfterThePrefix) {
    server.addFault(kPath, Fault::reset(2500));
    RawConnection raw(server.port());
    raw.send(getRequest(kPath, "Range: bytes=0-9999\r\n"));
    RawReply reply = raw.read(2s);
    // reset is set only when recv fails with ECONNRESET, so an orderly close after the prefix
    // would not pass.
    EXPECT_TRUE(reply.reset);
    EXPECT_EQ(reply.status(), 206);
    // The prefix counts body bytes and not the head: 2500 of the 10000 asked for arrive, although
    // the status is already 206.
    EXPECT_EQ(reply.body(), data.substr(0, 2500));
}

TEST_F(OperatorServerFaults, WrongLengthAnnouncesAnotherLength) {
    struct Case {
        // The delta is added to the true length of 100000, so +50 announces 100050. The bytes sent
        // stay the same, and a HEAD answer still has no body.
        std::int64_t delta;
        bool head;
        const char* announced;
        std::size_t sent;
    } cases[] = {
        {+50, false, "100050", 100000},
        {-10, false, "99990", 100000},  // the client reads a complete but short body
        {+7, true, "100007", 0},
    };
    for (const auto& c : cases) {
        server.clearFaults();
        server.addFault(kPath, Fault::wrongLength(c.delta));
        RawConnection raw(server.port());
        raw.send(c.head ? headRequest(kPath) : getRequest(kPath));
        RawReply reply = raw.read(2s);
        EXPECT_EQ(reply.header("Content-Length"), c.announced) << c.delta;
        EXPECT_EQ(reply.body(), data.substr(0, c.sent)) << c.delta;
        EXPECT_TRUE(reply.closed) << c.delta;  // nothing can follow such an answer
    }
    server.clearFaults();
    server.addFault(kPath, Fault::wrongLength(-10));
    // The client trusts the announced 99990 and stops there, so the request succeeds and the last
    // ten bytes are missing from its body.
    auto res = client()->Get(kPath);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, data.substr(0, 99990));
}

TEST_F(OperatorServerFaults, IgnoreRangesSendsTheWholeBody) {
    server.addFault(kPath, Fault::ignoreRanges());
    // The range starts far beyond the 100000 bytes of the file, yet the answer is a plain 200,
    // since the header is not looked at under this fault.
    auto res = client()->Get(kPath, {{"Range", "bytes=2097152-4194303"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, data);
    EXPECT_FALSE(res->has_header("Content-Range"));
}

TEST_F(OperatorServerFaults, ErrorPagesReplaceAnyAnswer) {
    server.addFault("/update/*", Fault::errorPage(503));
    server.addFault(kPath, Fault::errorPage(404));
    server.addFault("/api/check_user_auth_data.php", Fault::errorPage(500));
    // The posted login matches this account, so the 500 has to come from the fault and not from a
    // refused login.
    server.addAccount("a", "b");
    auto http = client();
    struct Case {
        std::function<httplib::Result()> request;
        int status;
    } cases[] = {
        {[&] { return http->Get("/update/game_version.dat"); }, 503},
        {[&] { return http->Get(kPath, {{"Range", "bytes=0-9"}}); }, 404},
        {[&] { return http->Post("/api/check_user_auth_data.php", "login=a&password=b", "text/plain"); }, 500},
    };
    for (const auto& c : cases) {
        auto res = c.request();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
        // The page names its own status in the text.
        EXPECT_NE(res->body.find(std::to_string(c.status)), std::string::npos);
        EXPECT_EQ(res->body.find(":true"), std::string::npos);
    }
}

TEST_F(OperatorServerFaults, RedirectAnswersTheStatusWithTheLocationGiven) {
    server.addFault("/api/check_user_auth_data.php", Fault::redirect(307, "http://localhost:9/steal?x=1"));
    server.addFault(kPath, Fault::redirect(302, "/game1/elsewhere.zip").only("HEAD"));
    RawConnection post(server.port());
    post.send("POST /api/check_user_auth_data.php HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\na=b");
    RawReply moved = post.read(500ms);
    EXPECT_EQ(moved.status(), 307);
    EXPECT_EQ(moved.header("Location"), "http://localhost:9/steal?x=1");

    RawConnection head(server.port());
    head.send(headRequest(kPath));
    RawReply found = head.read(500ms);
    EXPECT_EQ(found.status(), 302);
    EXPECT_EQ(found.header("Location"), "/game1/elsewhere.zip");
    EXPECT_EQ(found.body(), "");
    // A GET to the same path still gets the file, because only("HEAD") leaves other methods alone.
    EXPECT_EQ(client()->Get(kPath)->body, data) << "only HEAD was moved";
}

TEST_F(OperatorServerFaults, RateLimitDeliversTheWholeBodySlowly) {
    server.addFault(kPath, Fault::rateLimit(4000));
    RawConnection raw(server.port());
    raw.send(getRequest(kPath, "Range: bytes=0-7999\r\nConnection: close\r\n"));
    // Two seconds' worth of bytes cannot have arrived in half a second.
    RawReply early = raw.read(500ms, 500ms);
    // At 4000 bytes a second about 2000 of the 8000 are due by now, so the bound leaves wide room
    // for a slow or uneven start.
    EXPECT_LT(early.body().size(), 8000u);
    RawReply rest = raw.read(3s);
    // The second read starts in the middle of the body and has no head, so its raw bytes are
    // joined on; body() would look for a blank line that is not there.
    EXPECT_EQ(early.body() + rest.bytes, data.substr(0, 8000));
}

TEST_F(OperatorServerFaults, EndlessRepeatsTheBodyWithoutALength) {
    server.addFault(kPath, Fault::endless());
    RawConnection raw(server.port());
    raw.send(getRequest(kPath));
    // Read a bounded amount: the answer itself never ends.
    timeval limit{2, 0};
    ::setsockopt(raw.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Filled by hand, because RawConnection::read stops on a pause, an end or a time limit, and
    // not at a number of bytes. The receive timeout makes recv return -1 after two seconds of
    // silence, which ends the loop.
    RawReply reply;
    char buffer[65536];
    // Stops at 400000 bytes including the head. The head is far smaller than one copy of the body,
    // so at least three full copies are there to compare.
    while (reply.bytes.size() < 4 * data.size()) {
        ssize_t n = ::recv(raw.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(reply.status(), 200);
    // header() gives an empty string for a header that is absent.
    EXPECT_EQ(reply.header("Content-Length"), "");
    ASSERT_GE(reply.body().size(), 3 * data.size());
    EXPECT_EQ(reply.body().substr(0, 3 * data.size()), data + data + data);
}

TEST_F(OperatorServerFaults, CountsSkipsAndMethodsChooseTheFaultedRequests) {
    struct Case {
        Fault fault;
        // The requests of a row are sent in order and use up the fault's count. With times(2), a
        // GET and a HEAD take one use each, so the third request gets 200. With after(1).times(1),
        // the first passes, the second is hit and the third passes again. With only("HEAD"), GETs
        // go through between the faulted requests.
        std::vector<std::pair<std::string, int>> requests;  // method and the status seen
    } cases[] = {
        {Fault::errorPage(500).times(1), {{"GET", 500}, {"GET", 200}, {"GET", 200}}},
        {Fault::errorPage(500).times(2), {{"GET", 500}, {"HEAD", 500}, {"GET", 200}}},
        {Fault::errorPage(500).after(1).times(1), {{"GET", 200}, {"GET", 500}, {"GET", 200}}},
        {Fault::errorPage(404).only("HEAD"), {{"GET", 200}, {"HEAD", 404}, {"GET", 200}, {"HEAD", 404}}},
    };
    auto http = client();
    int index = 0;
    for (const auto& c : cases) {
        // Without this, a fault from the row before could still answer, as the HEAD one has no
        // count that runs out.
        server.clearFaults();
        server.addFault(kPath, c.fault);
        for (const auto& [method, status] : c.requests) {
            auto res = method == "HEAD" ? http->Head(kPath) : http->Get(kPath);
            ASSERT_TRUE(res) << "case " << index;
            EXPECT_EQ(res->status, status) << "case " << index << " " << method;
        }
        ++index;
    }
}

TEST_F(OperatorServerFaults, PatternsMatchPathsOrPrefixes) {
    server.addFault("/game1/*", Fault::errorPage(500));
    server.addFault("/update/game_version.dat", Fault::errorPage(502));
    auto http = client();
    EXPECT_EQ(http->Get(kPath)->status, 500);
    // The fault comes before the file lookup: a path that does not exist answers 500 and not 404.
    EXPECT_EQ(http->Get("/game1/not-there.zip")->status, 500);
    EXPECT_EQ(http->Get("/update/game_version.dat")->status, 502);
    // A pattern without "*" covers just its own path, so the file beside it is still served.
    EXPECT_EQ(http->Get("/update/is_update.dat")->status, 200);
    EXPECT_EQ(http->Get("/filelist.dat")->status, 200);
    server.clearFaults();
    EXPECT_EQ(http->Get(kPath)->status, 200);
}

TEST_F(OperatorServerFaults, StopIsPromptWithStalledAndIdleClients) {
    server.addFault(kPath, Fault::stall(10));
    server.addFault("/update/is_update.dat", Fault::hang());
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 12; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.port()));
        // Even numbers ask for the path that hangs, odd ones for the path that stalls after ten
        // bytes.
        clients.back()->send(getRequest(i % 2 ? kPath : "/update/is_update.dat"));
    }
    clients.push_back(std::make_unique<RawConnection>(server.port()));  // idle
    clients.push_back(std::make_unique<RawConnection>(server.port()));
    clients.back()->send("GET /filelist.dat HTTP/1.1\r\nHo");  // half a request
    // A stalled download that fills the socket buffers, so the server blocks in send.
    server.clearFaults();
    clients.push_back(std::make_unique<RawConnection>(server.port()));
    server.setFile("/game1/huge.zip", std::string(64 * 1024 * 1024, 'x'));
    clients.back()->send(getRequest("/game1/huge.zip"));
    // Gives the server time to take up the requests, so that stop() meets connections in use.
    std::this_thread::sleep_for(300ms);

    // stop() runs on a thread of its own so that the test can put a limit on it. The wait() below
    // makes sure it has returned before the connections are looked at.
    auto stopped = std::async(std::launch::async, [this] { server.stop(); });
    EXPECT_EQ(stopped.wait_for(3s), std::future_status::ready);
    stopped.wait();
    // The held connections were ended, not left open.
    for (std::size_t i = 0; i < 3; ++i) {
        RawReply rest = clients[i]->read(100ms, 10s);
        EXPECT_TRUE(rest.closed || rest.reset) << i;
    }
}

TEST(OperatorServerPorts, PortZeroPicksFreePortsAndAFixedPortIsNotShared) {
    OperatorServer a, b;
    a.start();
    b.start();
    EXPECT_GT(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.baseUrl(), "http://127.0.0.1:" + std::to_string(a.port()));

    Options taken;
    // a is still listening on this port, so start() has to fail with an exception and not move to
    // another port.
    taken.port = a.port();
    OperatorServer c(taken);
    EXPECT_THROW(c.start(), std::runtime_error);
}
