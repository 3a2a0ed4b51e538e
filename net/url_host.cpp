/*
 * Answers questions about a URL by parsing it with libcurl and comparing the lower-cased scheme or
 * host.
 */
#include "net/url_host.h"

#include "core/ascii_text.h"
#include "core/ipv4_address.h"

#include <curl/curl.h>
#include <memory>
#include <optional>
#include <string_view>

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(const std::string& url, CURLUPart which) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* text = nullptr;
    // On success libcurl allocates the text, which is copied and then released with curl_free.
    if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

bool isHttpsUrl(const std::string& url) { return lowerAscii(part(url, CURLUPART_SCHEME).value_or("")) == "https"; }

bool hasLoopbackHost(const std::string& url) {
    auto host = part(url, CURLUPART_HOST);
    if (!host) return false;
    std::string name = lowerAscii(*host);
    auto octets = parseIpv4(name);
    return name == "localhost" || name == "[::1]" || (octets && (*octets)[0] == 127);
}
