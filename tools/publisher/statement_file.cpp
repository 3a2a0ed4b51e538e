/*
 * Joins a statement's text with its Base64 signature, made over the same text that is written.
 */
#include "tools/publisher/statement_file.h"

#include "core/base64.h"

namespace publisher {

std::string statementFile(const SignedStatement& statement, const SigningKey& key, std::string_view alsoSigned) {
    const std::string text = statementText(statement);
    return statementFileText(text, base64Encode(key.signRaw(text + std::string(alsoSigned))));
}

}  // namespace publisher
