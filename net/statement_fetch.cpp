#include "net/statement_fetch.h"

#include "net/transport.h"

FetchedStatement fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role) {
    FetchResult file = transport().getText({url});
    if (!file) return {{std::nullopt, "its signed statement could not be fetched"}, file.error};
    if (file.status == 404 || file.status == 410) return {{std::nullopt, "its signed statement is missing"}};
    if (file.status != 200)
        return {{std::nullopt, "its signed statement could not be fetched (HTTP " + std::to_string(file.status) + ")"}};
    return {readSignedStatement(file.body, publicKeyBase64, role)};
}
