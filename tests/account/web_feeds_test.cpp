/*
 * Checks how answers from the operator's website become the server status, news and sign-in
 * verdict that the launcher works with. Most tests give a local test server its answers, move a
 * hand-driven clock, poll, and then compare the shared state with what is expected. The parsing
 * table skips the network and hands bodies straight to the status parser. Two polls of one feed
 * need at least fifty seconds of clock time between them, so tests that poll repeatedly move the
 * clock first. Feeds started on threads must finish before their results are read or the fixture
 * goes away.
 */
#include "account/web_feeds.h"
#include "account/credential_check.h"
#include "tests/account/account_fixture.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

using operator_server::Fault;
using operator_server::GameServerStatus;

namespace {

// The feed under test writes into the fixture's state and reads its time from the fixture's clock,
// so a test controls both ends without real waiting.
class WebFeedsTest : public AccountFixture {
protected:
    // Tasks started by a test run on other threads and use the feeds and the state. This body runs
    // before any member is destroyed, so waiting here lets them finish while those objects still
    // exist.
    ~WebFeedsTest() override {
        eventually([this] { return feeds.runningTasks() == 0; });
    }

    // A plain copy of one server's fields. The defaulted comparison checks all three at once, so
    // an expectation also catches a field that should have stayed as it was.
    struct Server {
        std::string status;
        std::string players;
        std::int32_t seconds;
        bool operator==(const Server&) const = default;
    };
    // Filled from the answer's members without a suffix, such as "status" and "players".
    Server mainServer() const {
        return {state.servers.main.status.get(), state.servers.main.players.get(),
                state.servers.main.maintenanceSeconds};
    }
    // Filled from the members that end in 2, such as "status2" and "players2".
    Server newServer() const {
        return {state.servers.second.status.get(), state.servers.second.players.get(),
                state.servers.second.maintenanceSeconds};
    }

    // Both servers as an earlier answer left them.
    void setEarlier() {
        // No answer in the table below yields "earlier", "9" or 5, so finding them afterwards
        // proves that the field was not written.
        for (SharedText* text : {&state.servers.main.status, &state.servers.second.status}) text->set("earlier");
        for (SharedText* text : {&state.servers.main.players, &state.servers.second.players}) text->set("9");
        state.servers.main.maintenanceSeconds = 5;
        state.servers.second.maintenanceSeconds = 5;
    }

    // Includes empty slots: with one entry loaded the result is that title followed by four empty
    // strings.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto& entry : state.news.get()) out.push_back(entry.title);
        return out;
    }

    // The lambda loads the clock at each call, so a later change to it is seen by the next poll.
    // The base class, which holds the state and the clock, is built before this member.
    WebFeeds feeds{state, [this] { return clock.load(); }};
};

// A valid group for the new server, without braces, so that each case can add its own members for
// the main server or put text in front.
const std::string kNew = R"("status2":1,"status_name2":"Online","timer2":0,"players2":57)";

}  // namespace

// The blanks are space, tab, line feed, vertical tab, form feed and carriage return. One between
// other characters stays, as in "a b".
TEST(TrimSpaces, DropsTheSixBlanksAtBothEnds) {
    EXPECT_EQ(trimSpaces("  Patch notes\r\n"), "Patch notes");
    EXPECT_EQ(trimSpaces("\t\v\fa b\f\v\t"), "a b");
    EXPECT_EQ(trimSpaces(" \r\n "), "");
    EXPECT_EQ(trimSpaces(""), "");
}

TEST_F(WebFeedsTest, StatusPollAppliesBothServers) {
    // The first argument is the main server, the second the new one. The timer is a moment, not a
    // duration: clock + 3600 must come out as 3600 seconds left.
    server.setServerStatus(GameServerStatus{2, 80, clock + 3600}, GameServerStatus{1, 57, 0});
    feeds.pollServerStatus();
    EXPECT_EQ(newServer(), (Server{"Online:", "57", 0}));
    // The 80 players sent are not shown, as a server in maintenance gets an empty player text.
    EXPECT_EQ(mainServer(), (Server{"Maintenance:", "", 3600}));
    auto requests = requestsTo(kServerStatusPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(WebFeedsTest, StatusAnswersAreReadMemberByMember) {
    const std::int64_t now = kStart;
    const Server earlier{"earlier", "9", 5};
    const Server newOnline{"Online:", "57", 5};
    // The new server's group is applied first and stands even if the main group is bad; a missing
    // member in the new group leaves both servers alone. The shown text follows the status number,
    // not the name sent. Player counts become whole numbers: 12.7 gives "12" and true gives "1". A
    // timer 60 seconds past gives -60, and 1e300 is held at 2147483647. Text before the first
    // brace is tolerated, but a cut-off object or an array changes nothing.
    struct Case {
        std::string body;
        Server newServer;
        Server mainServer;
    } cases[] = {
        {"{" + kNew + R"(,"status":0,"status_name":"Off","timer":0,"players":3})", newOnline, {"Offline", "", 5}},
        {"{" + kNew + R"(,"status":7,"status_name":"?","timer":0,"players":3})", newOnline, earlier},
        {"{" + kNew + R"(,"status":1,"status_name":"On","timer":0,"players":12.7})", newOnline, {"Online:", "12", 5}},
        {"{" + kNew + R"(,"status":1,"status_name":"On","timer":0,"players":true})", newOnline, {"Online:", "1", 5}},
        {"{" + kNew + R"(,"status":1,"status_name":"On","timer":0,"players":-4})", newOnline, {"Online:", "-4", 5}},
        {"{" + kNew + R"(,"status":true,"status_name":"On","timer":0,"players":"3"})", newOnline, earlier},
        {"{" + kNew + R"(,"status":2,"status_name":"M","timer":)" + std::to_string(now - 60) + R"(,"players":0})",
         newOnline,
         {"Maintenance:", "", -60}},
        {"{" + kNew + R"(,"status":2,"status_name":"M","timer":1e300,"players":0})",
         newOnline,
         {"Maintenance:", "", 2147483647}},
        {"{" + kNew + R"(,"status":1,"status_name":5,"timer":0,"players":3})", newOnline, earlier},
        {"{" + kNew + "}", newOnline, earlier},
        {R"({"status_name2":"x","timer2":0,"players2":1,"status":1,"status_name":"x","timer":0,"players":1})", earlier,
         earlier},
        {R"({"status2":1,"status_name2":"x","players2":1,"status":1,"status_name":"x","timer":0,"players":1})", earlier,
         earlier},
        {"\xEF\xBB\xBF{" + kNew + "}", newOnline, earlier},
        {"<html>{" + kNew + "}", newOnline, earlier},
        {"[1,2]", earlier, earlier},
        {"{\"status2\":1", earlier, earlier},
        {"<html>error</html>", earlier, earlier},
        {"", earlier, earlier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Without this reset, a case that should change nothing would be compared with the
        // previous case's values.
        setEarlier();
        applyStatusAnswer(state, c.body, now);
        EXPECT_EQ(newServer(), c.newServer);
        EXPECT_EQ(mainServer(), c.mainServer);
    }
}

TEST_F(WebFeedsTest, EachTaskAsksAtMostOncePerFiftySeconds) {
    std::atomic<bool> newsLoaded{false};
    feeds.pollServerStatus();
    feeds.pollNews(newsLoaded);
    // At 49 seconds neither feed may ask again. The flag is cleared by hand to show that a skipped
    // poll does not touch it.
    clock += 49;
    newsLoaded = false;
    feeds.pollServerStatus();
    feeds.pollNews(newsLoaded);
    EXPECT_FALSE(newsLoaded) << "left unchanged";
    EXPECT_EQ(requestsTo(kServerStatusPath).size(), 1U);
    EXPECT_EQ(requestsTo(kNewsPath).size(), 1U);
    // The fiftieth second is already enough, so both request counts go from 1 to 2.
    clock += 1;
    feeds.pollServerStatus();
    feeds.pollNews(newsLoaded);
    EXPECT_TRUE(newsLoaded);
    EXPECT_EQ(requestsTo(kServerStatusPath).size(), 2U);
    EXPECT_EQ(requestsTo(kNewsPath).size(), 2U);
}

TEST_F(WebFeedsTest, NewsKeepsTheFirstFiveEntriesTrimmedAndLinked) {
    std::vector<operator_server::NewsEntry> news;
    for (int i = 0; i < 7; ++i) news.push_back({"t" + std::to_string(i), "c", std::to_string(i), "Know"});
    // Only the exact type "Know" leaves an entry without highlight; the lower-case "know" here
    // counts as different. The id is trimmed as well, so " 42 " ends the link as id=42.
    news[0] = {"  Patch notes\r\n", "Event", " 42 ", "know"};
    server.setNews(news);
    std::atomic<bool> newsLoaded{false};
    feeds.pollNews(newsLoaded);
    EXPECT_TRUE(newsLoaded);
    auto stored = state.news.get();
    EXPECT_EQ(stored[0].title, "Patch notes");
    EXPECT_EQ(stored[0].category, "[Event]");
    EXPECT_EQ(stored[0].link, server.baseUrl() + "/news.php?id=42");
    EXPECT_TRUE(stored[0].highlighted);
    EXPECT_FALSE(stored[1].highlighted);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Patch notes", "t1", "t2", "t3", "t4"}));

    // A shorter answer overwrites only the slots it fills: three entries replace the first three,
    // while t3 and t4 stay from the poll before.
    server.setNews({{"n0", "c", "1", "Know"}, {"n1", "c", "2", "Hot"}, {"n2", "c", "3", "Know"}});
    clock += 50;
    feeds.pollNews(newsLoaded);
    EXPECT_EQ(titles(), (std::vector<std::string>{"n0", "n1", "n2", "t3", "t4"}));
    EXPECT_TRUE(state.news.get()[1].highlighted);
}

TEST_F(WebFeedsTest, MalformedNewsKeepsWhatCameBeforeTheFault) {
    const std::string good = R"({"title":"ok","category":"c","id":"1","type":"Know"})";
    // A missing or null "data" counts as loaded with no entries. Any other wrong shape leaves the
    // flag false, yet entries before the fault stay. A faulty entry leaves no title behind, even
    // when its title could be read.
    struct Case {
        std::string body;
        bool loaded;
        std::vector<std::string> titles;
    } cases[] = {
        {R"({"data":null})", true, {"", "", "", "", ""}},
        {R"({"other":1})", true, {"", "", "", "", ""}},
        {"\xEF\xBB\xBF{\"data\":[" + good + "]}", true, {"ok", "", "", "", ""}},
        {R"({"data":[)" + good + R"(,{"title":"bad","category":"c","id":2,"type":"Know"}]})",
         false,
         {"ok", "", "", "", ""}},
        {R"({"data":[)" + good + R"(,{"title":"bad","category":"c","id":"2"}]})", false, {"ok", "", "", "", ""}},
        {R"({"data":[)" + good + R"(,"text"]})", false, {"ok", "", "", "", ""}},
        {R"({"data":{"a":1}})", false, {"", "", "", "", ""}},
        {R"({"data":"x"})", false, {"", "", "", "", ""}},
        {"[" + good + "]", false, {"", "", "", "", ""}},
        {"{\"data\":[", false, {"", "", "", "", ""}},
        {"Service unavailable", false, {"", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Slots are not cleared by a poll, so titles from the previous case would otherwise
        // remain.
        state.news.set({});
        server.setAnswer(kNewsPath, c.body);
        // Makes the poll due, as every case uses the same feed.
        clock += 50;
        std::atomic<bool> newsLoaded{false};
        feeds.pollNews(newsLoaded);
        EXPECT_EQ(newsLoaded, c.loaded);
        EXPECT_EQ(titles(), c.titles);
    }
}

TEST_F(WebFeedsTest, TransportFailuresChangeNothingButAskForTheNewsAgain) {
    setEarlier();
    server.addFault("/api/*", Fault::errorPage(500));
    std::atomic<bool> newsLoaded{false};
    feeds.pollServerStatus();
    feeds.pollNews(newsLoaded);
    EXPECT_FALSE(newsLoaded);
    EXPECT_EQ(mainServer(), (Server{"earlier", "9", 5}));

    // Now the connection itself fails, where before an error page was received.
    server.stop();
    clock += 50;
    feeds.pollNews(newsLoaded);
    EXPECT_FALSE(newsLoaded);
}

TEST_F(WebFeedsTest, ServerWorkerHooksRunTheTasksOnThreadsOfTheirOwn) {
    server.setServerStatus(GameServerStatus{1, 3, 0}, GameServerStatus{0, 0, 0});
    server.setNews({{"headline", "c", "1", "Know"}});
    // Shared ownership lets the flag live as long as either the test or the task on its thread
    // holds it.
    auto newsLoaded = std::make_shared<std::atomic<bool>>(false);
    feeds.startStatusFeed();
    feeds.startNewsFeed(newsLoaded);
    // The tasks write the results read below, so nothing may be checked until they end. A task
    // must count as running by the time its start call returns, or this wait could finish too
    // early.
    ASSERT_TRUE(eventually([&] { return feeds.runningTasks() == 0; }));
    EXPECT_TRUE(*newsLoaded);
    EXPECT_EQ(mainServer(), (Server{"Online:", "3", 0}));
    EXPECT_EQ(newServer(), (Server{"Offline", "", 0}));
    EXPECT_EQ(state.news.get()[0].title, "headline");
}

// The README's example website answers, byte for byte, as its PHP files
// print them: they show the demo's servers, news and sign-in.
TEST_F(WebFeedsTest, TheReadmesExampleWebsiteAnswersShowTheDemosData) {
    server.setAnswer(kServerStatusPath, R"({"status2":2,"status_name2":"Maintenance","timer2":1800000000,"players2":0,)"
                                        R"("status":1,"status_name":"Online","timer":0,"players":128})");
    server.setAnswer(kNewsPath,
                     R"({"data":[{"title":"Welcome to the demo realm","category":"News","id":"1","type":"New"}]})");
    // Sets the clock 5400 seconds before the answer's timer2 of 1800000000, so 5400 seconds of
    // maintenance remain.
    clock = 1'800'000'000 - 5400;
    feeds.pollServerStatus();
    EXPECT_EQ(newServer(), (Server{"Maintenance:", "", 5400}));
    EXPECT_EQ(mainServer(), (Server{"Online:", "128", 0}));
    std::atomic<bool> newsLoaded{false};
    feeds.pollNews(newsLoaded);
    EXPECT_TRUE(newsLoaded);
    const NewsEntry first = state.news.get()[0];
    EXPECT_EQ(first.title, "Welcome to the demo realm");
    EXPECT_EQ(first.category, "[News]");
    EXPECT_EQ(first.link, server.baseUrl() + "/news.php?id=1");
    EXPECT_TRUE(first.highlighted);

    // The answer is fixed whatever is sent, so the verdict follows the "success" member and not
    // the password given.
    server.setAnswer(kSignInPath, R"({"success":true})");
    EXPECT_EQ(requestVerdict(server.baseUrl(), "demo", "demo"), CredentialVerdict::Accepted);
    server.setAnswer(kSignInPath, R"({"success":false})");
    EXPECT_EQ(requestVerdict(server.baseUrl(), "demo", "wrong"), CredentialVerdict::Rejected);
}
