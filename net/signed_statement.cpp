/*
 * Judges a signed file through checks in a fixed order, where the first that fails returns its own
 * reason and no statement.
 */
#include "net/signed_statement.h"

#include "net/signature.h"

StatementReading readSignedStatement(std::string_view fileText, std::string_view publicKeyBase64, StatementRole role) {
    auto parts = splitStatementFile(fileText);
    if (!parts) return {std::nullopt, "it is not a signed statement"};
    // The signature covers the raw signed text and is checked before that text is parsed, so the
    // role and times below come from bytes the key vouches for.
    if (!verifySignature(publicKeyBase64, parts->signedText, parts->signatureBase64))
        return {std::nullopt, "its signature does not match the public key"};
    auto statement = parseStatementText(parts->signedText);
    if (!statement) return {std::nullopt, "it is not a signed statement"};
    if (statement->role != role)
        return {std::nullopt, "it is signed for the " + std::string(wordOf(statement->role)) + ", not the " +
                                  std::string(wordOf(role))};
    if (std::string why = timesProblem(*statement); !why.empty()) return {std::nullopt, why};
    return {statement, {}};
}
