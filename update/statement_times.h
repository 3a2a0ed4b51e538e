#pragma once

#include "net/signed_statement.h"

#include <cstdint>
#include <optional>
#include <string>

// Why a verified statement of the list key (the list's, the chunk
// manifest's) is not to be taken at this computer's time now, given the
// newest one of its kind taken before from the same server with the same
// key; empty when it may be. A statement issued more than a day after now
// is refused (a wrong clock must not lock players out of later ones), as is
// one past its expiry, one expiring no later than it was issued, one issued
// before the newest taken, or another statement issued in the same second.
// A newest time itself more than a day ahead of now is not held against it.
std::string statementTimeProblem(const SignedStatement& statement, const std::string& statementSha256, std::int64_t now,
                                 const std::optional<TakenStatement>& newest);
