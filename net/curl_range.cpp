/*
 * Prepares an easy handle for a GET, ranged or whole, and turns its outcome into a FetchResult.
 * setUpRange() ties the handle to a RangeTarget, whose callback checks the status on the first
 * block of the body before passing anything to the sink. After the transfer, rangeResult() reads
 * the same target to tell a wrong status from a sink that refused data. The handle, the target and
 * the returned headers must therefore stay in place from setup until the result is read.
 */
#include "net/curl_range.h"

#include "net/redirect_policy.h"
#include "net/trusted_authorities.h"

#include <curl/header.h>

#include <string_view>

namespace {

// A code not listed, such as a connection reset while receiving, counts as Broken.
FetchError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_FAILED_INIT:
            return FetchError::Kind::Setup;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return FetchError::Kind::Refused;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return FetchError::Kind::Unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return FetchError::Kind::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return FetchError::Kind::Cancelled;
        case CURLE_WRITE_ERROR:
            return FetchError::Kind::SinkRefused;
        default:
            return FetchError::Kind::Broken;
    }
}

// A ranged request accepts only 206: a 200 would carry the file from its first byte, not from the
// offset asked for.
bool answersRequest(long status, bool ranged) { return ranged ? status == 206 : status >= 200 && status < 300; }

// The whole resource's length an answer announced: a 206's Content-Range
// ("bytes 0-999/1000"), or a 200's Content-Length.
std::optional<std::uint64_t> announcedTotal(CURL* handle, long status) {
    if (status == 200) {
        // libcurl reports -1 when the length is unknown, as with a chunked answer.
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }
    // A 206's Content-Length covers only the part sent, so the total has to come from
    // Content-Range. The arguments 0 and -1 pick the first such header of the last request.
    curl_header* header = nullptr;
    if (status != 206 || curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    std::string_view value = header->value;
    const auto slash = value.rfind('/');
    if (value.substr(0, 6) != "bytes " || slash == std::string_view::npos) return std::nullopt;
    std::string_view digits = value.substr(slash + 1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    // Nineteen digits always fit in 64 bits; twenty could overflow the sum below.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t total = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        total = total * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return total;
}

std::size_t toJudgedSink(char* data, std::size_t size, std::size_t count, void* context) {
    auto& target = *static_cast<RangeTarget*>(context);
    if (!target.judged) {
        long status = 0;
        curl_easy_getinfo(target.handle, CURLINFO_RESPONSE_CODE, &status);
        // Taking 0 bytes of a block makes libcurl end the transfer with CURLE_WRITE_ERROR, which
        // rangeResult() then replaces with Status.
        if (!answersRequest(status, target.ranged)) return 0;
        target.judged = true;
    }
    return target.sink(data, size * count);
}

}  // namespace

// An empty reason falls back to libcurl's general text for the code. The pointer itself must not
// be null.
FetchError curlFailure(CURLcode code, const char* reason) {
    return {kindOf(code), static_cast<int>(code), *reason ? std::string(reason) : curl_easy_strerror(code)};
}

void beginTransfer(CURL* handle, const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(url));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (const std::string& authorities = trustedAuthoritiesPem(); !authorities.empty()) {
        // With NOCOPY libcurl keeps only the pointer, so the PEM text must stay unchanged while
        // the handle uses it. When there is none, libcurl's own default authorities apply.
        curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
}

Slist setUpRange(CURL* handle, const FetchRequest& fetch, RangeTarget& target) {
    beginTransfer(handle, fetch.url);
    target.handle = handle;
    // Without a range this is a GET of the whole resource, and any 2xx status answers it.
    target.ranged = !fetch.range.empty();
    if (target.ranged) curl_easy_setopt(handle, CURLOPT_RANGE, fetch.range.c_str());
    curl_slist* headers = nullptr;
    if (fetch.fromOrigin) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, toJudgedSink);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    return Slist(headers);
}

FetchResult rangeResult(CURL* handle, CURLcode code, const char* reason, const RangeTarget& target) {
    FetchResult result;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK) result.error = curlFailure(code, reason);
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &result.connectionsOpened);
    long version = 0;
    if (curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version) == CURLE_OK)
        result.multiplexed = version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
    result.length = announcedTotal(handle, result.status);
    // An error page with an empty body never reaches the callback and ends with CURLE_OK, so the
    // status is tested again here. Status 0 means no answer came, and libcurl's own error stands.
    if (result.status != 0 && !answersRequest(result.status, target.ranged) && !target.judged) {
        result.error = FetchError{FetchError::Kind::Status, 0, "HTTP " + std::to_string(result.status)};
        curl_off_t wait = 0;
        if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait > 0)
            result.retryAfter = std::chrono::seconds(wait);
    }
    return result;
}
