#pragma once

#include "net/sha256_digest.h"
#include "net/signed_statement.h"

#include <cstdint>
#include <string>
#include <string_view>

// Follows a body that a signed statement describes while it arrives: each
// block is digested as it comes, and the body is refused as soon as it
// passes the signed size, so neither an endless answer nor a whole file in
// memory is ever needed to judge it.
class SignedBodyCheck {
public:
    explicit SignedBodyCheck(const SignedStatement& statement);

    // False once the body has passed the signed size; that block is not taken.
    bool take(std::string_view block);
    bool passedSize() const { return tooLong_; }

    // After the transfer: empty when the body had exactly the signed size and
    // digest, otherwise why not, in words for the log.
    std::string mismatch();

private:
    std::uint64_t size_;
    std::string sha256_;
    std::uint64_t received_ = 0;
    bool tooLong_ = false;
    Sha256Digest digest_;
};
