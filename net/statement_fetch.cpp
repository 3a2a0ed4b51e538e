/*
 * Fetches a statement file through the shared transport, sorts the outcome by transfer error and
 * HTTP status, and passes the fresh or held text to readSignedStatement().
 */
#include "net/statement_fetch.h"

FetchedStatement fetchSignedStatement(const std::string& url, std::string_view publicKeyBase64, StatementRole role) {
    // The empty arguments mean the default two-second limits and no held text.
    return fetchSignedStatement({url}, {}, {}, publicKeyBase64, role);
}

FetchedStatement fetchSignedStatement(const FetchRequest& request, const GetLimits& limits, std::string_view heldText,
                                      std::string_view publicKeyBase64, StatementRole role) {
    FetchResult file = transport().getText(request, limits);
    if (!file) return {{std::nullopt, "its signed statement could not be fetched"}, file.error};
    if (file.status == 404 || file.status == 410) return {{std::nullopt, "its signed statement is missing"}};
    // A 304 without held text has nothing to stand for and is reported below as a failed fetch.
    const bool unchanged = file.status == 304 && !heldText.empty();
    if (file.status != 200 && !unchanged)
        return {{std::nullopt, "its signed statement could not be fetched (HTTP " + std::to_string(file.status) + ")"}};
    std::string text = unchanged ? std::string(heldText) : std::move(file.body);
    // Held text is verified again like a fresh one, against the key and role of this call.
    StatementReading reading = readSignedStatement(text, publicKeyBase64, role);
    return {std::move(reading),           std::nullopt, std::move(text), std::move(file.etag),
            std::move(file.lastModified), unchanged};
}
