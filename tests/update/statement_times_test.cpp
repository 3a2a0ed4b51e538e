/*
 * Judges the issue and expiry times of signed statements against a fixed clock and the newest
 * statement taken before. Each table row goes through judgeStatementTimes in one loop, which
 * compares both the problem and its wording. The clock is passed in, so no result depends on the
 * real time. The one-day limit of newestIsAhead is then checked by itself.
 */
#include "update/statement_times.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kNow = 1'900'000'000;
constexpr std::int64_t kDay = 86400;

SignedStatement issuedAt(std::int64_t issued, std::optional<std::int64_t> expires = std::nullopt) {
    SignedStatement s;
    s.issued = issued;
    s.expires = expires;
    return s;
}

}  // namespace

TEST(StatementTimes, OneJudgementForEveryStatementOfTheListKey) {
    using Problem = StatementTimes::Problem;
    struct Case {
        const char* what;
        SignedStatement statement;
        // Its text matters when both times are equal: at kNow, "same" passes and "other" is
        // refused. A newest time two days ahead of the clock does not make a statement issued at
        // kNow Older.
        std::optional<TakenStatement> newest;
        Problem problem;
        const char* why;  // part of the words; "" when there is no problem
    } cases[] = {
        {"now, never taken before", issuedAt(kNow), std::nullopt, Problem::None, ""},
        {"a day ahead at most", issuedAt(kNow + kDay), std::nullopt, Problem::None, ""},
        {"more than a day ahead", issuedAt(kNow + kDay + 1), std::nullopt, Problem::Ahead,
         "more than a day after this computer's time"},
        {"still valid", issuedAt(kNow - kDay, kNow + 1), std::nullopt, Problem::None, ""},
        {"expired", issuedAt(kNow - 2 * kDay, kNow - kDay), std::nullopt, Problem::Expired, "it expired at "},
        {"expiring as it was issued", issuedAt(kNow, kNow), std::nullopt, Problem::NeverValid, "it is never valid"},
        {"expiring before it was issued", issuedAt(kNow + 7200, kNow + 3600), std::nullopt, Problem::NeverValid,
         "not after it was issued"},
        {"newer than the newest taken", issuedAt(kNow), TakenStatement{kNow - 1, "aa"}, Problem::None, ""},
        {"older than the newest taken", issuedAt(kNow - 60), TakenStatement{kNow, "aa"}, Problem::Older,
         "before the newest manifest taken from this server"},
        {"the newest taken again", issuedAt(kNow), TakenStatement{kNow, "same"}, Problem::None, ""},
        {"another in the newest's second", issuedAt(kNow), TakenStatement{kNow, "other"},
         Problem::AnotherInTheSameSecond, "in the same second as the newest manifest"},
        {"a newest time from a wrong clock", issuedAt(kNow), TakenStatement{kNow + 2 * kDay, "aa"}, Problem::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StatementTimes judged = judgeStatementTimes(c.statement, "same", kNow, c.newest, "manifest");
        EXPECT_EQ(judged.problem, c.problem);
        // An empty c.why is found in any string, so rows without a problem rely on the next check
        // to catch stray words.
        EXPECT_NE(judged.why.find(c.why), std::string::npos) << judged.why;
        EXPECT_EQ(judged.why.empty(), c.problem == Problem::None) << judged.why;
    }
    // The limit is exclusive: 1'900'086'401 is ahead, 1'900'086'400 is not. With nothing taken
    // yet, nothing is ahead.
    EXPECT_TRUE(newestIsAhead(TakenStatement{kNow + kDay + 1, ""}, kNow));
    EXPECT_FALSE(newestIsAhead(TakenStatement{kNow + kDay, ""}, kNow));
    EXPECT_FALSE(newestIsAhead(std::nullopt, kNow));
}
