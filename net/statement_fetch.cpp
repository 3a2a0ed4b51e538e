#include "net/statement_fetch.h"

#include "net/http_client.h"

StatementReading fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role) {
    std::string file;
    long status = 0;
    if (!HttpClient::getText(url, file, &status)) return {std::nullopt, "its signed statement could not be fetched"};
    if (status == 404 || status == 410) return {std::nullopt, "its signed statement is missing"};
    if (status != 200)
        return {std::nullopt, "its signed statement could not be fetched (HTTP " + std::to_string(status) + ")"};
    return readSignedStatement(file, publicKeyBase64, role);
}
