/*
 * Judges a statement's issue and expiry times against the clock and then against the newest
 * statement taken before, and answers with the first problem that holds. The order of the checks
 * therefore decides what is reported: a statement both expired and older than the newest is called
 * expired.
 */
#include "update/statement_times.h"

#include "published/statement_text.h"

bool newestIsAhead(const std::optional<TakenStatement>& newest, std::int64_t now) {
    return newest && newest->issued > now + kClockTolerance;
}

StatementTimes judgeStatementTimes(const SignedStatement& statement, const std::string& statementSha256,
                                   std::int64_t now, const std::optional<TakenStatement>& newest,
                                   std::string_view kind) {
    using Problem = StatementTimes::Problem;
    const std::string issued = "it was issued " + formatIssueTime(statement.issued);
    const std::string newestTaken = "the newest " + std::string(kind) + " taken from this server";
    // Strictly more: a statement issued exactly kClockTolerance after now still passes.
    if (statement.issued > now + kClockTolerance)
        return {Problem::Ahead, issued + ", more than a day after this computer's time (" + formatIssueTime(now) + ")"};
    if (statement.expires && *statement.expires <= statement.issued)
        return {Problem::NeverValid, "it expires at " + formatIssueTime(*statement.expires) +
                                         ", not after it was issued (" + formatIssueTime(statement.issued) +
                                         "); it is never valid"};
    // The expiry second itself no longer counts as valid.
    if (statement.expires && *statement.expires <= now)
        return {Problem::Expired, "it expired at " + formatIssueTime(*statement.expires)};
    // Past this line newest holds a value, so the comparisons below may read it.
    if (!newest || newestIsAhead(newest, now)) return {};
    if (statement.issued < newest->issued)
        return {Problem::Older, issued + ", before " + newestTaken + " (" + formatIssueTime(newest->issued) + ")"};
    // The same digest is the same statement met again, which is no problem; with no digest
    // remembered, the two cannot be told apart and it passes.
    if (statement.issued == newest->issued && !newest->sha256.empty() && newest->sha256 != statementSha256)
        return {Problem::AnotherInTheSameSecond,
                issued + ", in the same second as " + newestTaken + ", but is another statement"};
    return {};
}
