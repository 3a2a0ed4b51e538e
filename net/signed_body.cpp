/*
 * Measures and digests a body block by block in take(), then compares the totals with the signed
 * values in mismatch().
 */
#include "net/signed_body.h"

SignedBodyCheck::SignedBodyCheck(const SignedStatement& statement)
    : size_(statement.size), sha256_(statement.sha256) {}

bool SignedBodyCheck::take(std::string_view block) {
    // received_ never exceeds size_, so the subtraction cannot wrap: with 90 of 100 bytes
    // received, a block of 11 is refused.
    if (tooLong_ || block.size() > size_ - received_) {
        tooLong_ = true;
        return false;
    }
    received_ += block.size();
    digest_.add(block.data(), block.size());
    return true;
}

std::string SignedBodyCheck::mismatch() {
    if (tooLong_) return "it is longer than its signed size of " + std::to_string(size_) + " bytes";
    if (received_ != size_)
        return "it has " + std::to_string(received_) + " bytes, not the signed " + std::to_string(size_);
    if (digest_.finishHex() != sha256_) return "its SHA-256 is not the signed one";
    return {};
}
