#pragma once

#include "net/signed_statement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the times of a verified statement of the list key (the list's, the
// chunk manifest's) stand at this computer's time, given the newest one of
// its kind taken before from the same server with the same key.
struct StatementTimes {
    enum class Problem {
        None,
        Ahead,       // issued more than a day after now: a wrong clock must not lock players out
        NeverValid,  // expiring no later than it was issued
        Expired,
        Older,                   // issued before the newest taken
        AnotherInTheSameSecond,  // another statement issued in the newest's second
    };
    Problem problem = Problem::None;
    std::string why;  // in the launcher's words; empty with no problem
};

// kind names the statement's file in the words ("list", "manifest"). A
// newest time itself more than a day ahead of now is not held against it.
StatementTimes judgeStatementTimes(const SignedStatement& statement, const std::string& statementSha256,
                                   std::int64_t now, const std::optional<TakenStatement>& newest,
                                   std::string_view kind);

// A newest time the judgement sets aside: more than a day after now.
bool newestIsAhead(const std::optional<TakenStatement>& newest, std::int64_t now);
