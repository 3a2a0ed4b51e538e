#include "net/url_host.h"

#include <charconv>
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
    if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isLoopbackIpv4(std::string_view host) {
    int numbers = 0;
    unsigned first = 0;
    while (true) {
        auto dot = host.find('.');
        std::string_view number = host.substr(0, dot);
        unsigned value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || value > 255)
            return false;
        if (numbers++ == 0) first = value;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return numbers == 4 && first == 127;
}

}  // namespace

bool isHttpsUrl(const std::string& url) { return lower(part(url, CURLUPART_SCHEME).value_or("")) == "https"; }

bool hasLoopbackHost(const std::string& url) {
    auto host = part(url, CURLUPART_HOST);
    if (!host) return false;
    std::string name = lower(*host);
    return name == "localhost" || name == "[::1]" || isLoopbackIpv4(name);
}
