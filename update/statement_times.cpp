#include "update/statement_times.h"

#include "published/statement_text.h"

std::string statementTimeProblem(const SignedStatement& statement, const std::string& statementSha256, std::int64_t now,
                                 const std::optional<TakenStatement>& newest) {
    if (statement.issued > now + kClockTolerance)
        return "it was issued " + formatIssueTime(statement.issued) + ", more than a day after this computer's time (" +
               formatIssueTime(now) + ")";
    if (statement.expires && *statement.expires <= statement.issued)
        return "it expires at " + formatIssueTime(*statement.expires) + ", not after it was issued (" +
               formatIssueTime(statement.issued) + ")";
    if (statement.expires && *statement.expires <= now) return "it expired at " + formatIssueTime(*statement.expires);
    if (!newest || newest->issued > now + kClockTolerance) return {};
    if (statement.issued < newest->issued)
        return "it was issued " + formatIssueTime(statement.issued) + ", before the newest taken from this server (" +
               formatIssueTime(newest->issued) + ")";
    if (statement.issued == newest->issued && !newest->sha256.empty() && newest->sha256 != statementSha256)
        return "it was issued " + formatIssueTime(statement.issued) +
               ", in the same second as the newest taken from this server, but is another statement";
    return {};
}
