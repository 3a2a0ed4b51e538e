#pragma once

#include "net/fetch_result.h"
#include "net/signed_statement.h"
#include "net/transport.h"

#include <optional>
#include <string>
#include <string_view>

// A ".sig" file as fetched and read; transferError is set when the transfer
// itself failed.
struct FetchedStatement {
    StatementReading reading;
    std::optional<FetchError> transferError{};
    std::string text{};          // the file as read, to be kept
    std::string etag{};          // the answer's validators
    std::string lastModified{};  // the answer's validators
    bool unchanged = false;      // the server answered 304: text is the held statement
};

// Fetches a ".sig" file and reads it for role. A file the server does not
// have is reported as missing, not as a signature that does not match.
FetchedStatement fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role);

// As above, for request within limits. When request carries the validators
// of a statement held from an earlier fetch, heldText, a 304 answer stands
// for it and heldText is read instead.
FetchedStatement fetchSignedStatement(const FetchRequest& request, const GetLimits& limits, std::string_view heldText,
                                      std::string_view publicKeyBase64, StatementRole role);
