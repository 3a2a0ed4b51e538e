#pragma once

#include "net/fetch_result.h"
#include "net/signed_statement.h"

#include <optional>
#include <string>
#include <string_view>

// A ".sig" file as fetched and read; transferError is set when the transfer
// itself failed.
struct FetchedStatement {
    StatementReading reading;
    std::optional<FetchError> transferError{};
};

// Fetches a ".sig" file and reads it for role. A file the server does not
// have is reported as missing, not as a signature that does not match.
FetchedStatement fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role);
