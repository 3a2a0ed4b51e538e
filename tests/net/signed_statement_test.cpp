/*
 * Checks the reading of signed statements and the SHA-256 helpers. Each statement is built as
 * text, signed with a key made for the test and read back for the filelist role; a reading holds
 * either the statement or the problem that refused it. The refusals cover a wrong signature as
 * well as text that is correctly signed but has the wrong form, role or dates.
 */
#include "net/signed_statement.h"
#include "net/sha256_digest.h"
#include "tests/support/ed25519_keys.h"
#include "tests/support/sample_statement.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// The signature covers the text up to and including its last newline, and the signature line is
// appended after signing, so it is not part of what was signed.
std::string signedFile(const TestSigningKey& key, const std::string& text) {
    return text + "signature: " + key.sign(text) + "\n";
}

}  // namespace

TEST(SignedStatement, AGenuineStatementReadsBackWhole) {
    TestSigningKey key;
    auto reading = readSignedStatement(signedFile(key, statementText(sampleListStatement())), key.publicKeyBase64(),
                                       StatementRole::FileList);
    ASSERT_TRUE(reading.statement) << reading.problem;
    EXPECT_EQ(reading.statement->version, "2.0.1");
    EXPECT_EQ(reading.statement->size, 48213u);
    EXPECT_EQ(reading.statement->issued, 1'765'792'800);
    // An expiry a second after the issue time is a valid one; whether it
    // has passed is for the reader's clock.
    SignedStatement brief = sampleListStatement();
    // One second is the smallest gap that passes; the refusal cases below include a gap of zero.
    brief.expires = brief.issued + 1;
    reading =
        readSignedStatement(signedFile(key, statementText(brief)), key.publicKeyBase64(), StatementRole::FileList);
    ASSERT_TRUE(reading.statement) << reading.problem;
    EXPECT_EQ(*reading.statement, brief);
}

TEST(SignedStatement, RefusesWhatTheKeyDidNotSignOrSignedForAnotherFile) {
    TestSigningKey key, otherKey;
    const std::string text = statementText(sampleListStatement());
    SignedStatement launcher = sampleListStatement();
    launcher.role = StatementRole::Launcher;
    std::string tampered = signedFile(key, text);
    // The new size has as many digits as the old one, so the text keeps its form and the signature
    // is what gives the change away.
    tampered.replace(tampered.find("48213"), 5, "48214");
    struct Case {
        const char* what;
        std::string file;
        const char* problem;
    } cases[] = {
        {"another key", signedFile(otherKey, text), "its signature does not match the public key"},
        {"a changed size", tampered, "its signature does not match the public key"},
        {"a bare signature", key.sign(text), "it is not a signed statement"},
        {"empty", "", "it is not a signed statement"},
        {"the launcher's statement", signedFile(key, statementText(launcher)),
         "it is signed for the launcher, not the filelist"},
        {"a missing field", signedFile(key, "role: filelist\nversion: 2\n"), "it is not a signed statement"},
        {"a digest in capitals",
         signedFile(key,
                    [&] {
                        SignedStatement s = sampleListStatement();
                        // The length is right and A is a hex digit, so the capitals are the one
                        // thing wrong. The text is signed after the change, which rules out a
                        // signature mismatch as the cause.
                        s.sha256 = std::string(64, 'A');
                        return statementText(s);
                    }()),
         "it is not a signed statement"},
        {"lines after the signature", signedFile(key, text) + "role: launcher\n", "it is not a signed statement"},
        // Genuinely signed, and never valid: it ends before it begins.
        {"an expiry an hour before the issue time",
         signedFile(key,
                    [&] {
                        SignedStatement s = sampleListStatement();
                        // The sample is issued at 10:00. Two hours more makes the issue time
                        // 12:00, and the expiry is counted from the unchanged sample, giving
                        // 11:00, an hour too early.
                        s.issued += 2 * 3600;
                        s.expires = sampleListStatement().issued + 3600;
                        return statementText(s);
                    }()),
         "it expires at 2025-12-15T11:00:00Z, not after it was issued (2025-12-15T12:00:00Z); it is never valid"},
        {"an expiry at the issue time",
         signedFile(key,
                    [&] {
                        SignedStatement s = sampleListStatement();
                        s.expires = s.issued;
                        return statementText(s);
                    }()),
         "it expires at 2025-12-15T10:00:00Z, not after it was issued (2025-12-15T10:00:00Z); it is never valid"},
    };
    for (const auto& c : cases) {
        auto reading = readSignedStatement(c.file, key.publicKeyBase64(), StatementRole::FileList);
        EXPECT_FALSE(reading.statement) << c.what;
        // The exact wording is compared, so changing a message in the reader means changing it
        // here as well.
        EXPECT_EQ(reading.problem, c.problem) << c.what;
    }
}

TEST(Sha256Digest, PiecesGiveTheDigestOfTheWhole) {
    Sha256Digest digest;
    digest.add("ab", 2);
    digest.add("c", 1);
    EXPECT_EQ(digest.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    TempFolder dir;
    writeFile(dir / "f", "abc");
    EXPECT_EQ(sha256OfFile(dir / "f"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be found gives an empty string, which cannot be mistaken for a digest of
    // 64 hex digits.
    EXPECT_EQ(sha256OfFile(dir / "missing"), "");
}
