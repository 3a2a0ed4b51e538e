/*
 * Pins down the text form of a signed statement: the exact lines written, what the reader takes
 * and refuses, the time format, and the file that adds a signature line. Most cases start from
 * sampleListStatement() and change one thing, so a failure points at one rule. Reading and judging
 * are kept apart: parseStatementText looks at the shape, while timesProblem decides whether the
 * expiry makes sense. Splitting a statement file must give back the signed text byte for byte,
 * because that is what the signature covers.
 */
#include "published/statement_text.h"
#include "tests/support/sample_statement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// gtest uses this to show a statement as its lines when a comparison fails; without it the failure
// would print raw bytes.
static std::ostream& operator<<(std::ostream& out, const SignedStatement& s) { return out << statementText(s); }

TEST(StatementText, TextIsTheDocumentedLines) {
    EXPECT_EQ(statementText(sampleListStatement()), "role: filelist\nversion: 2.0.1\nsize: 48213\nsha256: " +
                                                        std::string(64, 'a') + "\nissued: 2025-12-15T10:00:00Z\n");
}

TEST(StatementText, WhatIsWrittenReadsBackTheSame) {
    SignedStatement launcher = sampleListStatement();
    launcher.role = StatementRole::Launcher;
    launcher.version = "1.4.10";
    // Zero is a real value for both the size and the issue time, which is then
    // 1970-01-01T00:00:00Z, and must not be read back as a missing field. The digest above uses
    // all sixteen hex digits.
    launcher.size = 0;
    launcher.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    launcher.issued = 0;
    SignedStatement expiring = sampleListStatement();
    // Thirty days of 86400 seconds, 2592000 in all. The other two statements have no expiry, so
    // the optional line is tried both present and absent.
    expiring.expires = expiring.issued + 30 * 86400;
    for (const auto& statement : {sampleListStatement(), launcher, expiring})
        EXPECT_EQ(parseStatementText(statementText(statement)), statement);
}

TEST(StatementText, TakesOnlyTheFiveFieldsInOrderWithWellFormedValues) {
    const std::string text = statementText(sampleListStatement());
    // Replaces the first match only. The piece must occur in the text: otherwise find gives npos
    // and replace throws std::out_of_range.
    auto with = [&text](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The first case turns a single line end into CR LF and leaves the others as LF, so mixed line
    // ends are taken too. The expiry is the one optional line, and it must be the last.
    struct Case {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"CR LF line ends", with("\nversion", "\r\nversion"), true},
        {"a missing field", "role: filelist\nversion: 2\n", false},
        {"fields out of order", with("version: 2.0.1\nsize: 48213", "size: 48213\nversion: 2.0.1"), false},
        {"a line after them", text + "role: launcher\n", false},
        {"an expiry after them", text + "expires: 2026-01-14T10:00:00Z\n", true},
        {"an expiry that is no time", text + "expires: soon\n", false},
        {"a line after the expiry", text + "expires: 2026-01-14T10:00:00Z\nrole: launcher\n", false},
        {"an unknown role", with("filelist", "patches"), false},
        {"an empty version", with("2.0.1", ""), false},
        {"a size with a sign", with("48213", "+48213"), false},
        {"a size with more after it", with("48213", "48213 bytes"), false},
        {"a digest in capitals", with(std::string(64, 'a'), std::string(64, 'A')), false},
        {"a short digest", with(std::string(64, 'a'), std::string(63, 'a')), false},
        {"a date that does not exist", with("2025-12-15", "2025-02-30"), false},
        {"no blank after the colon", with("size: ", "size:"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStatementText(c.text).has_value(), c.taken) << c.what;
}

// An expiry that is not after the issue time ends a statement before it
// begins: it is never valid, whatever the clock says, and the reason names both times.
TEST(StatementText, AnExpiryNotAfterTheIssueTimeIsNeverValid) {
    const std::int64_t issued = sampleListStatement().issued;  // 2025-12-15T10:00:00Z
    // The limit is strict: one second after the issue time is enough, the same second is not. An
    // empty problem means the times are in order.
    struct Case {
        const char* what;
        std::optional<std::int64_t> expires;
        std::string problem;
    } cases[] = {
        {"no expiry", std::nullopt, ""},
        {"an expiry a second after the issue time", issued + 1, ""},
        {"an expiry thirty days after", issued + 30 * 86400, ""},
        {"an expiry at the issue time", issued,
         "it expires at 2025-12-15T10:00:00Z, not after it was issued (2025-12-15T10:00:00Z); it is never valid"},
        {"an expiry an hour before the issue time", issued - 3600,
         "it expires at 2025-12-15T09:00:00Z, not after it was issued (2025-12-15T10:00:00Z); it is never valid"},
    };
    for (const auto& c : cases) {
        SignedStatement statement = sampleListStatement();
        statement.expires = c.expires;
        EXPECT_EQ(timesProblem(statement), c.problem) << c.what;
        // The text still reads: the times are judged, not the shape.
        EXPECT_EQ(parseStatementText(statementText(statement)), statement) << c.what;
    }
}

TEST(StatementText, IssueTimesAreExactUtcSeconds) {
    EXPECT_EQ(parseIssueTime("1970-01-01T00:00:00Z"), 0);
    // 20437 whole days of 86400 seconds, plus 36000 seconds for ten o'clock.
    EXPECT_EQ(parseIssueTime("2025-12-15T10:00:00Z"), 1'765'792'800);
    // A blank for the T, a missing Z, a day February lacks, nothing, and a stray letter. The check
    // asks whether there is a value at all, so a bad text read as time 0 would still fail the
    // test.
    for (const char* bad : {"2025-12-15 10:00:00Z", "2025-12-15T10:00:00", "2025-02-30T10:00:00Z", "", "x"})
        EXPECT_FALSE(parseIssueTime(bad)) << bad;
}

TEST(StatementText, AStatementFileIsTheSignedLinesThenTheSignatureLine) {
    const std::string text = statementText(sampleListStatement());
    const std::string file = statementFileText(text, "c2lnbmF0dXJl");
    EXPECT_EQ(file, text + "signature: c2lnbmF0dXJl\n");
    auto parts = splitStatementFile(file);
    ASSERT_TRUE(parts);
    // The signed text keeps its last line feed; dropping it would change the bytes the signature
    // was made over.
    EXPECT_EQ(parts->signedText, text);
    EXPECT_EQ(parts->signatureBase64, "c2lnbmF0dXJl");

    // The CR belongs to the line end and must not stay on the Base64.
    auto crlf = splitStatementFile(text + "signature: c2ln\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->signatureBase64, "c2ln");
    // In turn: an empty file, a statement with no signature, a signature line that does not start
    // with its field name, and a line after the signature.
    for (const std::string& bad : {std::string(), text, std::string("x signature: c2ln\n"), file + "role: launcher\n"})
        EXPECT_FALSE(splitStatementFile(bad)) << bad;
}
