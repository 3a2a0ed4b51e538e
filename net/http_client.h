#pragma once

#include "core/launcher_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The launcher's only way to the network: five transfer shapes, one blocking
// transfer per call on the calling thread, each on its own easy handle. None
// retries, and only getText reports the HTTP status, when asked.
namespace HttpClient {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// An easy handle that keeps its open connection between the requests made on it.
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Once per process, before the first transfer (the server worker does it).
void globalInit();

// GET with limits for connecting and for the whole transfer (2 s each
// unless given), no redirects. The body is appended to sink as UTF-8. True
// when the transfer completed, whatever the status; the status is stored
// when asked for.
bool getText(const std::string& url, std::string& sink, long* status = nullptr,
             std::chrono::milliseconds limit = std::chrono::seconds(2));

// The web interface: a POST of formBody, or a GET when it is empty; verifies
// TLS peers; 3000 s for the whole transfer. Follows up to ten redirects,
// never from https to http; a POST, whose body holds a password, follows
// only those that stay on its host and do not repeat the body (not 307 or
// 308), and goes on as a GET. Returns the final body, empty when none or
// when a redirect was refused.
std::string request(const std::string& url, const std::string& formBody);

// Receives one block of the body; returning fewer bytes than given aborts.
using BlockSink = std::function<std::size_t(const char* data, std::size_t size)>;
// Sees each block of a body before it is kept; false aborts the transfer.
using BlockCheck = std::function<bool(std::string_view block)>;

// getText's request and limits, with the body's raw bytes handed to sink.
bool getBytes(const std::string& url, const BlockSink& sink, long* status = nullptr,
              std::chrono::milliseconds limit = std::chrono::seconds(2));

// Writes the body to fd; meter and progress.total follow the transfer. No
// overall time limit: a transfer that does not connect or moves nothing
// within stallLimit, or that sees stopWorkers, ends as failed. A block the check refuses is not written
// and ends the transfer as failed. True when it completed.
bool downloadToFile(const std::string& url, int fd, LauncherState& state,
                    std::chrono::seconds stallLimit = std::chrono::seconds(30), const BlockCheck& check = {});

// Called while the transfer runs; a non-zero answer aborts it.
using ProgressCheck = std::function<int(curl_off_t total, curl_off_t received)>;

// Why the last getText or getBytes of this thread failed, as libcurl says it
// ("SSL certificate problem: unable to get local issuer certificate"); empty
// after a success.
const std::string& lastFailure();

// A ranged GET ("first-last", inclusive) with TCP keep-alive. With a share
// handle, connections are taken from and returned to its cache.
CURLcode downloadRange(const std::string& url, const std::string& range, const BlockSink& sink,
                       const ProgressCheck& progress, CURLSH* share = nullptr);

// A HEAD request on the caller's handle (which keeps its connection for the
// next one), ended after limit, or at once when cancel is raised; the
// announced length, or nothing when the server announced none or the
// request failed.
std::optional<std::uint64_t> querySize(const std::string& url, CURL* handle, const std::atomic<bool>* cancel = nullptr,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace HttpClient
