/*
 * Checks how the chosen language is reported to a test server after sign-in: the query that is
 * sent, the retries and the early stop. The server records what arrives, and the fixture's sleep
 * function records the pauses instead of the test measuring time.
 */
#include "account/language.h"
#include "tests/account/account_fixture.h"

#include <gtest/gtest.h>

using operator_server::Fault;
using ms = std::chrono::milliseconds;

namespace {

class LanguageSync : public AccountFixture {
protected:
    // Counts the requests that reached the server, whether or not they were answered with a fault.
    std::size_t attempts() const { return requestsTo(kLanguageSyncPath).size(); }
};

}  // namespace

TEST_F(LanguageSync, ReportsTheLanguageCodeForTheLogin) {
    state.ui.language = Language::Chinese;
    syncServerLanguage(context, makeAccount("alice", "never sent"));
    auto records = server.languageRecords();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].account, "alice");
    EXPECT_EQ(records[0].lang, "cn");
    // Comparing the whole query shows that the password is not part of it.
    EXPECT_EQ(records[0].query, "account=alice&lang=cn");
    EXPECT_TRUE(sleepsSoFar().empty());
}

TEST_F(LanguageSync, LoginCannotAddAParameter) {
    state.ui.language = Language::German;
    syncServerLanguage(context, makeAccount("a&lang=xx b", "p"));
    auto records = server.languageRecords();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].account, "a&lang=xx b");
    EXPECT_EQ(records[0].lang, "de");
    // Encoding turns & into %26, = into %3D and the blank into %20, so the server sees one account
    // value and the real language.
    EXPECT_EQ(records[0].query, "account=a%26lang%3Dxx%20b&lang=de");
}

TEST_F(LanguageSync, RetriesFiveTimesOneSecondApart) {
    struct Case {
        int failures;  // -1: every attempt
        std::size_t attempts;
        std::size_t pauses;
    } cases[] = {{2, 3, 2}, {-1, 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // The rows share one server and one list of pauses, so leftovers from the first would
        // spoil the counts of the second.
        server.clearFaults();
        server.clearRequests();
        sleeps.clear();
        Fault notFound = Fault::errorPage(404);
        server.addFault(kLanguageSyncPath, c.failures < 0 ? notFound : notFound.times(c.failures));
        syncServerLanguage(context, makeAccount("alice", "p"));
        EXPECT_EQ(attempts(), c.attempts);
        EXPECT_EQ(sleepsSoFar(), std::vector<ms>(c.pauses, ms(1000)));
    }
}

TEST_F(LanguageSync, StopsBeforeTheNextAttemptOnceAsked) {
    server.addFault(kLanguageSyncPath, Fault::errorPage(500));
    // The stop request arrives during the pause after the first failure, so the second attempt
    // must not go out.
    context.sleep = [this](ms) { state.stops.stopLanguageSync = true; };
    syncServerLanguage(context, makeAccount("alice", "p"));
    EXPECT_EQ(attempts(), 1U);
    // The flag is now set before the call starts, so not even a first attempt is made and the
    // count stays at 1.
    syncServerLanguage(context, makeAccount("alice", "p"));
    EXPECT_EQ(attempts(), 1U);
}
