/*
 * Runs blocking HTTP transfers on libcurl easy handles. beginTransfer sets what they share, the
 * calling function adds its own limits and callbacks, and curl_easy_perform drives the rest on the
 * calling thread. The callbacks get their sink, file target or flag back through a void pointer,
 * which may point into the caller's frame because no callback runs after perform returns. A write
 * callback stops a transfer with a short count, a progress callback with a non-zero answer.
 * getText and getBytes also leave their failure text in a per-thread string.
 */
#include "net/http_client.h"

#include "net/redirect_policy.h"
#include "net/trusted_authorities.h"
#include "net/utf8_stream.h"

#include <memory>
#include <unistd.h>

namespace HttpClient {
namespace {

// A web-interface request, with the redirects it follows.
constexpr auto kRequestLimit = std::chrono::seconds(3000);
constexpr int kMostRedirects = 10;
// Idle connections a share keeps: ten transfers each on several servers.
constexpr long kSharedConnections = 64;

// What every transfer sets first: the address, HTTP or HTTPS only, never a
// redirect from https down to http, and no signals, since many threads
// transfer at once.
void beginTransfer(CURL* handle, const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(url));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // CURL_BLOB_NOCOPY leaves libcurl pointing at the PEM text itself, so that string must stay in
    // place until the transfer ends; the small blob struct is copied and may be local. With an
    // empty text libcurl keeps its default authorities.
    if (const std::string& authorities = trustedAuthoritiesPem(); !authorities.empty()) {
        curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// Other 3xx answers, such as 304, count as final and go back to the caller.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reports the bytes received, not the decoded ones, since libcurl takes any other count as a write
// error.
std::size_t decodeText(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<Utf8StreamDecoder*>(context)->feed(std::string_view(data, size * count));
    return size * count;
}

std::size_t appendBytes(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

struct FileTarget {
    int fd;
    const BlockCheck& check;
};

// The check sees the whole block before its first byte is written, so a refused block leaves
// nothing of itself in the file. Returning 0 for it makes libcurl fail the transfer.
std::size_t writeToFd(char* data, std::size_t size, std::size_t count, void* context) {
    const auto& target = *static_cast<const FileTarget*>(context);
    const int fd = target.fd;
    std::size_t total = size * count;
    if (target.check && !target.check(std::string_view(data, total))) return 0;
    std::size_t written = 0;
    // write may take less than it was offered: if it takes 4096 of 16384 bytes, the next round
    // offers the remaining 12288 from offset 4096. On an error the loop stops and the short count
    // ends the transfer.
    while (written < total) {
        ssize_t n = ::write(fd, data + written, total - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl passes a total of 0 until it knows the length, so progress.total can be 0 while bytes
// already arrive.
int fileProgress(void* context, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* state = static_cast<LauncherState*>(context);
    state->progress.meter.set(static_cast<std::uint64_t>(received));
    state->progress.total = static_cast<std::uint64_t>(total);
    return state->stops.stopWorkers ? 1 : 0;
}

std::size_t toSink(char* data, std::size_t size, std::size_t count, void* context) {
    return (*static_cast<const BlockSink*>(context))(data, size * count);
}

// A null cancel means the caller gave no flag, and the transfer then runs to its end or its limit.
int whileNotCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(context);
    return cancel && *cancel ? 1 : 0;
}

int toProgressCheck(void* context, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    return (*static_cast<const ProgressCheck*>(context))(total, received);
}

// One string per thread, so parallel transfers do not overwrite each other's reason. The reference
// stays valid for the thread's life, but its text changes with the next getShort.
std::string& lastFailureText() {
    thread_local std::string text;
    return text;
}

// The small GET of the version files and the list: short limits, no redirects.
bool getShort(const std::string& url, curl_write_callback write, const void* context, long* status,
              std::chrono::milliseconds limit) {
    Easy handle(curl_easy_init());
    if (!handle) return false;
    CURL* h = handle.get();
    beginTransfer(h, url);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, context);
    // The overall limit includes the time spent connecting, so the two limits do not add up.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    char reason[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason);
    CURLcode result = curl_easy_perform(h);
    // Read after a failure too: a transfer that broke off within the body still has a status, and
    // one without an answer gives 0.
    if (status) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
    // The error buffer holds the more specific text but can stay empty on a failure; the general
    // text for the code then takes its place.
    lastFailureText() = result == CURLE_OK ? std::string() : *reason ? std::string(reason) : curl_easy_strerror(result);
    return result == CURLE_OK;
}

}  // namespace

// libcurl's global setup is not thread-safe in every build, so it belongs before any thread starts
// a transfer.
void globalInit() { curl_global_init(CURL_GLOBAL_ALL); }

const std::string& lastFailure() { return lastFailureText(); }

bool getText(const std::string& url, std::string& sink, long* status, std::chrono::milliseconds limit) {
    Utf8StreamDecoder decoder(sink);
    bool completed = getShort(url, decodeText, &decoder, status, limit);
    // Called after a failed transfer as well, since sink keeps the part of the body that did
    // arrive.
    decoder.finish();
    return completed;
}

bool getBytes(const std::string& url, const BlockSink& sink, long* status, std::chrono::milliseconds limit) {
    return getShort(url, toSink, &sink, status, limit);
}

std::string request(const std::string& url, const std::string& formBody) {
    std::string body;
    Easy handle(curl_easy_init());
    if (!handle) return body;
    CURL* h = handle.get();
    beginTransfer(h, url);
    // An address without a scheme is sent as https, which is also how redirectAllowed reads its
    // starting address.
    curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
    if (!formBody.empty()) {
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once;
        // without it libcurl would stop at the first zero byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, formBody.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // Redirects are followed here rather than by libcurl, so that each target
    // is judged before anything is sent to it; the form body is the password.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Stays true after the POST has turned into a GET, so later redirects in the chain remain
    // bound to the host as well.
    const bool secret = !formBody.empty();
    // One deadline covers the whole chain: if the first answer takes 1000 s, the next request gets
    // the remaining 2000 s.
    const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Zero must not reach libcurl, which reads a timeout of 0 as no limit at all.
        if (left.count() <= 0) return {};
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // Drops the body of the redirect answer, so that only the last answer's body is returned.
        body.clear();
        if (curl_easy_perform(h) != CURLE_OK) return body;
        long status = 0;
        char* target = nullptr;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
        // A redirect status without a Location has no target and is returned like any final
        // answer.
        if (!isRedirect(status) || !target) return body;
        // With redirects counting from 0, ten are followed and an eleventh gives an empty result,
        // so at most eleven requests are sent. Each target is judged against the address just
        // left, not the first one.
        if (redirects == kMostRedirects || !redirectAllowed(current, target, status, secret)) return {};
        // target points into memory the handle owns, so it is copied before the handle is used
        // again.
        current = target;
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        // As browsers do, only 307 and 308 keep the method and its body.
        if (status != 307 && status != 308) curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
}

// True says only that the transfer completed: an error page or a redirect's own body is written to
// fd like any other, so the caller must judge the content.
bool downloadToFile(const std::string& url, int fd, LauncherState& state, std::chrono::seconds stallLimit,
                    const BlockCheck& check) {
    Easy handle(curl_easy_init());
    if (!handle) return false;
    CURL* h = handle.get();
    beginTransfer(h, url);
    FileTarget target{fd, check};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFd);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
    // libcurl calls the progress function only when NOPROGRESS is off; without this line neither
    // the meter nor stopWorkers would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fileProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // No overall limit, but a transfer that has stopped moving is ended, and
    // so is one that cannot connect.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(stallLimit.count()));
    return curl_easy_perform(h) == CURLE_OK;
}

// The raw code lets the caller tell endings apart: a short count from sink gives
// CURLE_WRITE_ERROR, a non-zero progress answer CURLE_ABORTED_BY_CALLBACK. The range "0-1023" asks
// for 1024 bytes, but a server may ignore it and send the whole file, so sink must bound what it
// accepts.
CURLcode downloadRange(const std::string& url, const std::string& range, const BlockSink& sink,
                       const ProgressCheck& progress, CURLSH* share) {
    Easy handle(curl_easy_init());
    if (!handle) return CURLE_FAILED_INIT;
    CURL* h = handle.get();
    beginTransfer(h, url);
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, toSink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, toProgressCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    if (share) {
        // The easy handle is destroyed on return; its connection outlives it only in the share's
        // cache, which the caller owns.
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        // libcurl closes what the shared cache holds beyond five idle
        // connections; ten transfers per server would open one for every other part.
        curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kSharedConnections);
    }
    return curl_easy_perform(h);
}

// Options stay set on the caller's handle between calls, so a handle used here is best kept for
// size queries.
std::optional<std::uint64_t> querySize(const std::string& url, CURL* handle, const std::atomic<bool>* cancel,
                                       std::chrono::milliseconds limit) {
    beginTransfer(handle, url);
    curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    // CURLOPT_HEADER sends the header lines to the write callback, and without discard libcurl
    // would print them to standard output.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    // A server that never answers must not hold the check.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, whileNotCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancel);
    if (curl_easy_perform(handle) != CURLE_OK) return std::nullopt;
    // libcurl reports an unknown length as -1, while 0 is a real answer: an empty file yields 0,
    // not nullopt.
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

}  // namespace HttpClient
