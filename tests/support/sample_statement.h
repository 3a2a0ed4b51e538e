#pragma once

#include "published/statement_text.h"

#include <string>

// A well-formed list statement for the tests that read, sign or change one.
inline SignedStatement sampleListStatement() {
    SignedStatement s;
    s.role = StatementRole::FileList;
    s.version = "2.0.1";
    s.size = 48213;
    s.sha256 = std::string(64, 'a');
    s.issued = 1'765'792'800;  // 2025-12-15T10:00:00Z
    return s;
}
