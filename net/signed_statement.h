#pragma once

#include "published/statement_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A ".sig" file's statement when its signature verifies against the key, it
// is for role and its times can make it valid (timesProblem); otherwise why
// not, in words for the log.
struct StatementReading {
    std::optional<SignedStatement> statement;
    std::string problem;
};
StatementReading readSignedStatement(std::string_view fileText, std::string_view publicKeyBase64, StatementRole role);

// The newest statement taken from a server: its issue time and the SHA-256
// of its file, which tells a statement issued in the same second apart
// (empty when an earlier launcher kept only the time).
struct TakenStatement {
    std::int64_t issued = 0;
    std::string sha256;
    bool operator==(const TakenStatement&) const = default;
};

// How far a statement's issue time may run ahead of this computer's clock.
inline constexpr std::int64_t kClockTolerance = 24 * 60 * 60;
