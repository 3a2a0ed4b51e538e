/*
 * Carries out single HTTP transfers with libcurl's easy interface and hands batches over to
 * makeCurlBatch(). Each transfer starts with beginTransfer(), installs a callback for the body and
 * runs through perform(), which blocks until the end and builds the FetchResult. Because it
 * blocks, the callbacks can be given pointers to the caller's locals. Short GETs share one
 * connection cache, size queries reuse a handle the caller keeps, and downloads and form requests
 * use a handle of their own. HTTP error statuses are not failures here, so callers have to look at
 * the status.
 */
#include "net/curl_batch.h"
#include "net/curl_range.h"
#include "net/redirect_policy.h"
#include "net/transport.h"
#include "net/trusted_authorities.h"
#include "net/utf8_stream.h"
#include "platform/file_operations.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A web-interface request, with the redirects it follows.
constexpr auto kRequestLimit = std::chrono::seconds(3000);
// Ten redirects are followed, making up to eleven requests; the eleventh redirect is refused.
constexpr int kMostRedirects = 10;

// A libcurl share handle holding the connection and name caches.
class CurlShare {
public:
    // Takes ownership of share. libcurl hands this back to the lock functions, so the object must
    // keep its address, and it must outlive the handles attached to it.
    explicit CurlShare(CURLSH* share) : share_(share) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~CurlShare() { curl_share_cleanup(share_); }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    CURLSH* handle() const { return share_; }

private:
    // Each kind of shared data has its own mutex, so a name lookup does not wait for the
    // connection cache. The access mode is ignored: readers lock exclusively too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[data].unlock();
    }

    CURLSH* share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

// An easy handle, which keeps its open connection between its transfers.
class CurlConnection final : public KeptConnection {
public:
    explicit CurlConnection(Easy handle) : handle_(std::move(handle)) {}
    CURL* handle() const { return handle_.get(); }

private:
    Easy handle_;
};

// Runs the transfer set up on handle: the status, and why it failed in
// libcurl's words.
FetchResult perform(CURL* handle) {
    // Starts empty because libcurl does not fill it for every failure; curlFailure() then uses the
    // general text instead.
    char reason[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, reason);
    CURLcode code = curl_easy_perform(handle);
    // A kept handle must not point at this buffer once it is gone.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    FetchResult result;
    // Read even after a failure, since the status may have arrived before the transfer broke; it
    // stays 0 when none did.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK) result.error = curlFailure(code, reason);
    return result;
}

FetchResult failed(CURLcode code) { return {.error = curlFailure(code)}; }

FetchResult refused(long status, const std::string& why) {
    return {.status = status, .error = FetchError{FetchError::Kind::Refused, 0, why}};
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl cuts blocks without regard to characters, so one decoder has to serve all blocks of an
// answer.
std::size_t decodeText(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<Utf8StreamDecoder*>(context)->feed(std::string_view(data, size * count));
    return size * count;
}

std::size_t appendBytes(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

// Borrows both: the descriptor is not closed here, and check must outlive the transfer.
struct FileTarget {
    int fd;
    const Transport::BlockCheck& check;
};

std::size_t writeToFd(char* data, std::size_t size, std::size_t count, void* context) {
    const auto& target = *static_cast<const FileTarget*>(context);
    const int fd = target.fd;
    std::size_t total = size * count;
    // The check sees a block before it is written, so a refused block never reaches the file,
    // though earlier ones stay there. Returning 0 ends the transfer as SinkRefused, as a failed
    // write does.
    if (target.check && !target.check(std::string_view(data, total))) return 0;
    return writeAll(fd, std::string_view(data, total)) ? total : 0;
}

// Swallows the head that querySize() asks for; without a callback libcurl would print it to
// standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The sink's own count goes back to libcurl, so a sink that takes less than it was given ends the
// transfer.
std::size_t toSink(char* data, std::size_t size, std::size_t count, void* context) {
    return (*static_cast<const Transport::BlockSink*>(context))(data, size * count);
}

// A nonzero return ends the transfer as Cancelled. libcurl calls this even while nothing arrives,
// so a silent server can be cancelled too. A null flag never cancels.
int whileNotCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(context);
    return cancel && *cancel ? 1 : 0;
}

int toProgress(void* context, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    const auto& progress = *static_cast<const Transport::Progress*>(context);
    if (!progress) return 0;
    // The caller returns true to go on, the reverse of libcurl's convention. total is 0 while the
    // length is unknown.
    return progress(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total)) ? 0 : 1;
}

void reportProgress(CURL* handle, const Transport::Progress& progress) {
    // libcurl leaves progress calls off by default, so the callback would not run without this.
    // Only the address of progress is kept, so it must outlive the transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, toProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
}

// What a GET's write callback is given: the caller's callback, and how many
// bytes it may still take.
struct CappedWrite {
    curl_write_callback write;
    const void* context;
    std::uint64_t left;  // once maxBytes is set
    bool capped;
    // Tells a passed limit from a refusal by the inner callback, since both end with the same
    // libcurl code.
    bool passed = false;
};

std::size_t writeCapped(char* data, std::size_t size, std::size_t count, void* context) {
    auto& target = *static_cast<CappedWrite*>(context);
    const std::size_t total = size * count;
    if (target.capped) {
        // A block that does not fit is refused whole. With a limit of 1000, a block of 600 leaves
        // 400; a next block of 400 is taken, one of 500 is not. Comparing before subtracting keeps
        // left from wrapping below zero.
        if (total > target.left) {
            target.passed = true;
            return 0;
        }
        target.left -= total;
    }
    // The cast restores the plain pointer that libcurl's callback type demands; decodeText() does
    // change the decoder behind it.
    return target.write(data, 1, total, const_cast<void*>(target.context));
}

// name must be in lower case, as only the line's letters are lowered. The colon has to follow the
// name directly, so "etag" does not match a longer field name.
bool startsWithField(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// Expects a line with a colon. The quotes of an ETag are kept, so the value can be sent back
// unchanged in If-None-Match.
std::string fieldValue(std::string_view line) {
    line.remove_prefix(line.find(':') + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

// Keeps the validators of the last answer's head.
std::size_t readValidators(char* data, std::size_t size, std::size_t count, void* context) {
    auto& result = *static_cast<FetchResult*>(context);
    std::string_view line(data, size * count);
    // A status line opens a new head. One transfer can bring several, such as an interim 1xx
    // before the final answer, and validators of an earlier head must not remain.
    if (line.rfind("HTTP/", 0) == 0) {
        result.etag.clear();
        result.lastModified.clear();
    } else if (startsWithField(line, "etag")) {
        result.etag = fieldValue(line);
    } else if (startsWithField(line, "last-modified")) {
        result.lastModified = fieldValue(line);
    }
    return size * count;
}

// The connections of the short GETs, kept between them: a far server's
// version files and list each cost a round trip, not a new handshake.
CurlShare* shortGetConnections() {
    // Made once, on first use, even when threads race for it, and never freed. If libcurl cannot
    // make a share, the null stays and each short GET opens its own connection.
    static CurlShare* share = [] {
        CURLSH* handle = curl_share_init();
        return handle ? new CurlShare(handle) : nullptr;
    }();
    return share;
}

// The GET of the version files, the list and its statement: no redirects,
// validators sent and read, and the limits asked for.
FetchResult getShort(const FetchRequest& fetch, curl_write_callback write, const void* context,
                     const GetLimits& limits) {
    Easy handle(curl_easy_init());
    if (!handle) return failed(CURLE_FAILED_INIT);
    CURL* h = handle.get();
    beginTransfer(h, fetch.url);
    if (CurlShare* share = shortGetConnections()) curl_easy_setopt(h, CURLOPT_SHARE, share->handle());
    // A maxBytes of 0 means no limit.
    CappedWrite target{write, context, limits.maxBytes, limits.maxBytes > 0};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCapped);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
    // perform() returns a fresh result, so the header callback collects into this one and the
    // validators are moved over afterwards.
    FetchResult validators;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readValidators);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &validators);
    curl_slist* headers = nullptr;
    if (!fetch.ifNoneMatch.empty())
        headers = curl_slist_append(headers, ("If-None-Match: " + fetch.ifNoneMatch).c_str());
    if (!fetch.ifModifiedSince.empty())
        headers = curl_slist_append(headers, ("If-Modified-Since: " + fetch.ifModifiedSince).c_str());
    // libcurl does not copy the list, so it is owned here until perform() has returned. It is null
    // when no validator is sent.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(headers, &curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (limits.whole.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // A transfer slower than kSlowest bytes per second for the whole stall span ends as TimedOut.
    if (limits.stall.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, GetLimits::kSlowest);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    }
    // A redirect thus comes back as a completed transfer with its 3xx status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    FetchResult result = perform(h);
    result.etag = std::move(validators.etag);
    result.lastModified = std::move(validators.lastModified);
    // Replaces libcurl's general write error with one that names the limit, keeping its number.
    if (target.passed)
        result.error = FetchError{FetchError::Kind::SinkRefused, result.code(),
                                  "the answer passed " + std::to_string(limits.maxBytes) + " bytes"};
    return result;
}

class CurlTransport final : public Transport {
public:
    // Runs once in the process, because transport() constructs the only instance.
    CurlTransport() { curl_global_init(CURL_GLOBAL_ALL); }

    FetchResult getText(const FetchRequest& fetch, const GetLimits& limits) override {
        std::string text;
        Utf8StreamDecoder decoder(text);
        FetchResult result = getShort(fetch, decodeText, &decoder, limits);
        // Called after the last block and before text is moved out, also after a failure, so the
        // body holds the text as far as it arrived.
        decoder.finish();
        result.body = std::move(text);
        return result;
    }

    FetchResult getBytes(const FetchRequest& fetch, const BlockSink& sink, const GetLimits& limits) override {
        return getShort(fetch, toSink, &sink, limits);
    }

    FetchResult request(const FetchRequest& fetch) override;

    // The body goes to fd whatever the status, an error page included, so the caller must check
    // the status before using the file.
    FetchResult downloadToFile(const FetchRequest& fetch, int fd, const Progress& progress,
                               std::chrono::seconds stallLimit, const BlockCheck& check) override {
        Easy handle(curl_easy_init());
        if (!handle) return failed(CURLE_FAILED_INIT);
        CURL* h = handle.get();
        beginTransfer(h, fetch.url);
        FileTarget target{fd, check};
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFd);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
        reportProgress(h, progress);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // No overall limit, but a transfer that has stopped moving is ended,
        // and so is one that cannot connect.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // With a limit of 30 seconds, a transfer averaging under 1 byte per second for 30 seconds
        // ends as TimedOut.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(stallLimit.count()));
        return perform(h);
    }

    std::unique_ptr<TransferBatch> transferBatch(const BatchLimits& limits) override { return makeCurlBatch(limits); }

    // Opens nothing yet: the first querySize() on it connects, and later ones to the same server
    // can reuse that connection.
    std::unique_ptr<KeptConnection> keepConnection() override {
        Easy handle(curl_easy_init());
        if (!handle) return nullptr;
        return std::make_unique<CurlConnection>(std::move(handle));
    }

    FetchResult querySize(const FetchRequest& fetch, KeptConnection& connection, const std::atomic<bool>* cancel,
                          std::chrono::milliseconds limit) override {
        // A connection made by another kind of Transport has no libcurl handle to use and is
        // reported as Setup.
        const auto* kept = dynamic_cast<const CurlConnection*>(&connection);
        if (!kept) return failed(CURLE_FAILED_INIT);
        CURL* h = kept->handle();
        // The kept handle is not reset between queries, so options persist. Each call must set its
        // own callbacks and cancel pointer again, or libcurl would use those of the previous
        // query.
        beginTransfer(h, fetch.url);
        curl_easy_setopt(h, CURLOPT_HEADER, 1L);
        // Turns the request into a HEAD, so the length is learned without fetching the body.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        // A server that never answers must not hold the check.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, whileNotCancelled);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel);
        FetchResult result = perform(h);
        if (result.error) return result;
        // Stays negative when the answer has no Content-Length. The status is not judged, so an
        // error page's length is returned as well.
        curl_off_t length = -1;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            result.error = FetchError{FetchError::Kind::NoLength, 0, "the answer announced no length"};
        else
            result.length = static_cast<std::uint64_t>(length);
        return result;
    }
};

FetchResult CurlTransport::request(const FetchRequest& fetch) {
    Easy handle(curl_easy_init());
    if (!handle) return failed(CURLE_FAILED_INIT);
    CURL* h = handle.get();
    beginTransfer(h, fetch.url);
    // Applies to an address written without a scheme.
    curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
    if (!fetch.formBody.empty()) {
        // The size must be set before the body: COPYPOSTFIELDS copies that many bytes at once, and
        // would otherwise stop at the first zero byte. Setting a body also makes the request a
        // POST; without one it is a GET.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fetch.formBody.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, fetch.formBody.c_str());
    }
    std::string body;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // Redirects are followed here rather than by libcurl, so that each target
    // is judged before anything is sent to it; the form body is the password.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Fixed for the whole chain: it stays true for later redirects even after the method has
    // changed to GET.
    const bool secret = !fetch.formBody.empty();
    const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
    std::string current = fetch.url;
    long lastStatus = 0;
    for (int redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each request gets only what is left of the shared limit: after 2990 of the 3000 seconds,
        // the next has 10000 ms. Zero must not reach libcurl, which takes it as no limit at all.
        if (left.count() <= 0) return refused(lastStatus, "the time for the request ran out among its redirects");
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // The callback appends to this same string, so a redirect's body would otherwise run into
        // the next answer.
        body.clear();
        FetchResult result = perform(h);
        result.body = std::move(body);
        lastStatus = result.status;
        if (result.error) return result;
        char* target = nullptr;
        // libcurl gives the target as an absolute address, or null when the answer has no
        // Location. A 304, or a 301 without Location, is thus returned as it is.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
        if (!isRedirect(result.status) || !target) return result;
        if (redirects == kMostRedirects) return refused(result.status, "more than ten redirects");
        // Judged against the address that sent the redirect, not the first one, so each hop has to
        // be allowed by itself.
        if (!redirectAllowed(current, target, result.status, secret))
            return refused(result.status, std::string("the redirect to ") + target + " is not followed");
        // Copied now, since target belongs to the handle and does not outlast its next transfer.
        // Once a 301, 302 or 303 has changed the method to GET, a later 307 keeps GET and does not
        // bring the form back.
        current = target;
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        // As browsers do, only 307 and 308 keep the method and its body.
        if (result.status != 307 && result.status != 308) curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
}

}  // namespace

// Created on first use, with threads racing for it held back until it is ready. It is never
// destroyed, so it can still be used while the process shuts down.
Transport& transport() {
    static CurlTransport* curl = new CurlTransport();
    return *curl;
}
