/*
 * Checks the operator server's web answers: sign-in, server status, news, language choice and
 * community pages. Where a test needs state it sets it directly on the server object, then makes
 * HTTP requests and looks at the answer or at what the server recorded. The alias adds nothing to
 * the shared fixture but gives these tests a suite name of their own.
 */
#include "tests/tools/operator_fixture.h"

#include <nlohmann/json.hpp>

using namespace operator_server;

using OperatorServerWeb = OperatorServerTest;

TEST_F(OperatorServerWeb, SignInAnswersTrueOnlyForAKnownLoginAndItsPassword) {
    server.addAccount("alice", "secret");
    server.addAccount("bob", "p&ss+word");
    struct Case {
        const char* form;
        bool accepted;
    } cases[] = {
        {"login=alice&password=secret", true},
        {"login=alice&password=Secret", false},
        {"login=carol&password=secret", false},
        {"login=alice", false},
        {"login=bob&password=p%26ss%2Bword", true},  // percent-encoded
        {"login=bob&password=p&ss+word", false},     // sent raw, "&" starts a new field
        {"login=%61lice&password=secret", true},
    };
    auto http = client();
    for (const auto& c : cases) {
        // The form goes out as an already encoded string, so the escapes in the table reach the
        // server as written.
        auto res = http->Post("/api/check_user_auth_data.php", c.form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << c.form;
        EXPECT_EQ(res->status, 200) << c.form;
        // The launcher judges by these markers alone.
        EXPECT_EQ(res->body.find(":true") != std::string::npos, c.accepted) << c.form << " -> " << res->body;
        // Checked apart from the first marker, so an answer with both markers or with neither
        // fails whatever the case expects.
        EXPECT_EQ(res->body.find(":false") != std::string::npos, !c.accepted) << c.form << " -> " << res->body;
    }
    // The form sent next is the first case of the table, which was accepted, so only the removal
    // can explain the refusal.
    server.removeAccount("alice");
    auto res = http->Post("/api/check_user_auth_data.php", "login=alice&password=secret",
                          "application/x-www-form-urlencoded");
    EXPECT_NE(res->body.find(":false"), std::string::npos);
}

TEST_F(OperatorServerWeb, StatusAnswerCarriesBothServers) {
    // The three values come back as status, players and timer, with the suffix 2 on the second
    // server's keys. Those given as 0 are checked below only for being numbers.
    server.setServerStatus({2, 0, 1700003600}, {1, 57, 0});
    auto res = client()->Get("/api/get_game_server_status.php");
    ASSERT_TRUE(res);
    auto json = nlohmann::json::parse(res->body);
    EXPECT_EQ(json.at("status").get<int>(), 2);
    EXPECT_EQ(json.at("timer").get<std::int64_t>(), 1700003600);
    EXPECT_TRUE(json.at("status_name").is_string());
    EXPECT_EQ(json.at("status2").get<int>(), 1);
    EXPECT_EQ(json.at("players2").get<int>(), 57);
    EXPECT_TRUE(json.at("players").is_number());
    EXPECT_TRUE(json.at("timer2").is_number());
    EXPECT_TRUE(json.at("status_name2").is_string());
}

TEST_F(OperatorServerWeb, NewsAnswerListsEntriesWithTextIds) {
    server.setNews({{"  Patch notes\r\n", "Event", "42", "Know"}, {"Sale", "Shop", "43", "Hot"}});
    auto res = client()->Get("/api/get_news.php");
    ASSERT_TRUE(res);
    auto data = nlohmann::json::parse(res->body).at("data");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].at("title"), "  Patch notes\r\n");
    EXPECT_EQ(data[0].at("category"), "Event");
    // Compared with a string, so an id sent as the JSON number 42 would fail.
    EXPECT_EQ(data[0].at("id"), "42");
    EXPECT_EQ(data[1].at("type"), "Hot");
}

TEST_F(OperatorServerWeb, RawAnswersReplaceTheGeneratedOnes) {
    // A byte order mark and an object cut off after its comma: this is not valid JSON, so getting
    // it back shows that the text is sent as given.
    const std::string malformed = "\xEF\xBB\xBF{\"status\":1,";
    server.setAnswer("/api/get_game_server_status.php", malformed);
    auto http = client();
    EXPECT_EQ(http->Get("/api/get_game_server_status.php")->body, malformed);
    server.clearAnswer("/api/get_game_server_status.php");
    EXPECT_NO_THROW(nlohmann::json::parse(http->Get("/api/get_game_server_status.php")->body));
}

TEST_F(OperatorServerWeb, LanguageRecordsAreDecodedAndKeepTheRawQuery) {
    // Raw requests: an HTTP client library would escape these queries itself.
    for (const char* query : {"account=alice&lang=cn", "account=j%C3%B6rg+k&lang=de", "account=a&b&lang=ar"}) {
        RawConnection raw(server.port());
        raw.send(getRequest(std::string("/account/setlang?") + query, "Connection: close\r\n"));
        EXPECT_EQ(raw.read(std::chrono::seconds(2)).status(), 200) << query;
    }
    auto records = server.languageRecords();
    // Each answer is read before the next request goes out, so the records stand in the order of
    // the queries.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].account, "alice");
    EXPECT_EQ(records[0].lang, "cn");
    // %C3%B6 decodes to the two UTF-8 bytes of one letter, and "+" to a space.
    EXPECT_EQ(records[1].account, "j\xC3\xB6rg k");
    // The raw "&" ends the account after "a"; the leftover "b" survives only in the kept query.
    EXPECT_EQ(records[2].account, "a");
    EXPECT_EQ(records[2].lang, "ar");
    EXPECT_EQ(records[2].query, "account=a&b&lang=ar");
}

TEST_F(OperatorServerWeb, CommunityPagesAreHtml) {
    auto http = client();
    for (const char* page : {"/community/telegram", "/community/discord", "/community/youtube"}) {
        auto res = http->Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->status, 200) << page;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html") << page;
        EXPECT_NE(res->body.find("<html>"), std::string::npos) << page;
    }
}
