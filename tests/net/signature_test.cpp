/*
 * Checks the signature function with freshly made Ed25519 keys. One genuine signature is accepted,
 * also with a line end, and then the key, the content or the signature is spoiled in turn.
 */
#include "core/base64.h"
#include "net/signature.h"
#include "tests/support/ed25519_keys.h"

#include <gtest/gtest.h>

TEST(VerifySignature, AcceptsOnlyTheSignedBytesUnderTheRightKey) {
    TestSigningKey key, otherKey;
    // The length of 14 covers the 12 letters and spaces plus the two control bytes, so the signed
    // data goes on past a zero byte.
    const std::string launcher = std::string("new launcher\0\1", 14) + std::string(1000, 'x');
    const std::string signature = key.sign(launcher);

    EXPECT_TRUE(verifySignature(key.publicKeyBase64(), launcher, signature));
    EXPECT_TRUE(verifySignature(key.publicKeyBase64(), launcher, signature + "\n"));  // as served, with a line end
    EXPECT_FALSE(verifySignature(otherKey.publicKeyBase64(), launcher, signature));
    EXPECT_FALSE(verifySignature(key.publicKeyBase64(), launcher + "!", signature));
    EXPECT_FALSE(verifySignature(key.publicKeyBase64(), launcher, ""));
    EXPECT_FALSE(verifySignature(key.publicKeyBase64(), launcher, "<html>404 Not Found</html>"));
    EXPECT_FALSE(verifySignature("", launcher, signature));
    // Valid base64, but it decodes to 31 bytes, and an Ed25519 public key has 32.
    EXPECT_FALSE(verifySignature(base64Encode(std::string(31, 'k')), launcher, signature));
}
