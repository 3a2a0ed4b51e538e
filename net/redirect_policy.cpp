/*
 * Judges redirects by splitting both addresses with libcurl's own URL parser and comparing scheme,
 * host and port. An address that cannot be parsed, or is neither http nor https, refuses the
 * redirect.
 */
#include "net/redirect_policy.h"

#include "core/ascii_text.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Place {
    std::string scheme;
    std::string host;  // lower case
    std::string port;
};

// libcurl allocates the text, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

std::optional<Place> placeOf(const std::string& text, bool defaultHttps) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), defaultHttps ? CURLU_DEFAULT_SCHEME : 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
    auto host = part(url.get(), CURLUPART_HOST, 0);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    Place place{lowerAscii(*scheme), lowerAscii(*host), *port};
    if (place.scheme != "http" && place.scheme != "https") return std::nullopt;
    return place;
}

}  // namespace

bool redirectAllowed(const std::string& from, const std::string& to, long status, bool carriesSecret) {
    auto here = placeOf(from, true);
    auto there = placeOf(to, false);
    if (!here || !there) return false;
    if (here->scheme == "https" && there->scheme == "http") return false;
    if (!carriesSecret) return true;
    if (status == 307 || status == 308) return false;
    // The same host; its port may change only with the step up to https.
    const bool upgrade = here->scheme == "http" && there->scheme == "https";
    return here->host == there->host && (here->port == there->port || upgrade);
}

const char* redirectProtocols(const std::string& url) {
    return lowerAscii(url.substr(0, 7)) == "http://" ? "http,https" : "https";
}
