#pragma once

#include "published/statement_text.h"

#include <optional>
#include <string>
#include <string_view>

// A ".sig" file's statement when its signature verifies against the key and
// it is for role; otherwise why not, in words for the log.
struct StatementReading {
    std::optional<SignedStatement> statement;
    std::string problem;
};
StatementReading readSignedStatement(std::string_view fileText, std::string_view publicKeyBase64, StatementRole role);
