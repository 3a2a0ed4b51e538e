#pragma once

#include "net/signed_statement.h"

#include <string>
#include <string_view>

// Fetches a ".sig" file and reads it for role. A file the server does not
// have is reported as missing, not as a signature that does not match.
StatementReading fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role);
