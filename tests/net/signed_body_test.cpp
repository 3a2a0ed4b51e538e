/*
 * Feeds a body block by block into the check that compares it with a signed size and SHA-256.
 * Blocks are taken until one would pass the signed size, and the final verdict is a text that is
 * empty when everything matches.
 */
#include "net/sha256_digest.h"
#include "net/signed_body.h"

#include <gtest/gtest.h>

namespace {

SignedStatement statementOf(const std::string& body) {
    SignedStatement statement;
    statement.role = StatementRole::Launcher;
    statement.version = "1.4.8";
    statement.size = body.size();
    Sha256Digest digest;
    digest.add(body.data(), body.size());
    statement.sha256 = digest.finishHex();
    return statement;
}

}  // namespace

TEST(SignedBodyCheck, TakesExactlyTheSignedBytesAndStopsAtTheFirstBlockPastThem) {
    const std::string body = "0123456789";
    // A block is taken or refused as a whole. After "01234" the block "56789x" would make 11 bytes
    // against the signed 10, so the count stays at 1 and "more" is never offered. An empty block
    // counts as taken.
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::size_t taken;  // blocks taken before the check says stop
        const char* mismatch;
    } cases[] = {
        {"the body in pieces", {"0123", "", "456789"}, 3, ""},
        {"one byte more", {"0123456789", "x"}, 1, "it is longer than its signed size of 10 bytes"},
        {"a block across the size", {"01234", "56789x", "more"}, 1, "it is longer than its signed size of 10 bytes"},
        {"short", {"012345678"}, 1, "it has 9 bytes, not the signed 10"},
        {"other bytes", {"0123456788"}, 1, "its SHA-256 is not the signed one"},
    };
    for (const auto& c : cases) {
        SignedBodyCheck check(statementOf(body));
        std::size_t taken = 0;
        for (const auto& block : c.blocks) {
            if (!check.take(block)) break;
            ++taken;
        }
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(check.mismatch(), c.mismatch) << c.what;
    }
}
