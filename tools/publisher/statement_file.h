#pragma once

#include "published/statement_text.h"
#include "tools/publisher/signing_key.h"

#include <string>
#include <string_view>

namespace publisher {

// A ".sig" file's text: the statement's lines, then "signature: " and the
// Base64 of the key's signature over them. Bytes in `alsoSigned` are signed
// along without being written, which makes a well-formed statement whose
// signature matches nothing (for tests of a launcher's refusal).
std::string statementFile(const SignedStatement& statement, const SigningKey& key, std::string_view alsoSigned = {});

}  // namespace publisher
