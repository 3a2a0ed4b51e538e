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

TEST(StatementTimes, TheListsRulesForEveryStatementOfTheListKey) {
    struct Case {
        const char* what;
        SignedStatement statement;
        std::optional<TakenStatement> newest;
        const char* problem;  // "" when it is taken
    } cases[] = {
        {"now, never taken before", issuedAt(kNow), std::nullopt, ""},
        {"a day ahead at most", issuedAt(kNow + kDay), std::nullopt, ""},
        {"more than a day ahead", issuedAt(kNow + kDay + 1), std::nullopt, "more than a day after this computer's"},
        {"still valid", issuedAt(kNow - kDay, kNow + 1), std::nullopt, ""},
        {"expired", issuedAt(kNow - 2 * kDay, kNow - kDay), std::nullopt, "it expired at "},
        {"expiring as it was issued", issuedAt(kNow, kNow), std::nullopt, "not after it was issued"},
        {"expiring before it was issued", issuedAt(kNow + 7200, kNow + 3600), std::nullopt, "not after it was issued"},
        {"newer than the newest taken", issuedAt(kNow), TakenStatement{kNow - 1, "aa"}, ""},
        {"older than the newest taken", issuedAt(kNow - 60), TakenStatement{kNow, "aa"}, "before the newest taken"},
        {"the newest taken again", issuedAt(kNow), TakenStatement{kNow, "same"}, ""},
        {"another in the newest's second", issuedAt(kNow), TakenStatement{kNow, "other"}, "in the same second"},
        {"a newest time from a wrong clock", issuedAt(kNow), TakenStatement{kNow + 2 * kDay, "aa"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = statementTimeProblem(c.statement, "same", kNow, c.newest);
        if (std::string(c.problem).empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}
