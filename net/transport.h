#pragma once

#include "net/fetch_result.h"
#include "net/kept_connection.h"
#include "net/transfer_batch.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// What a transfer asks for; each shape reads the fields it uses.
struct FetchRequest {
    std::string url;
    std::string formBody{};  // request: sent as a POST when not empty
    std::string range{};     // a ranged transfer: "first-last", inclusive
    // getText, getBytes: the validators of a copy held from an earlier answer
    // (its ETag and Last-Modified); a server that still has that copy answers
    // 304 without a body. Empty: not sent.
    std::string ifNoneMatch{};
    std::string ifModifiedSince{};
    // a ranged transfer: asked with "Cache-Control: no-cache", which a cache in
    // between answers from the origin rather than from its copy.
    bool fromOrigin = false;
};

// How long getText and getBytes may take and how much they may bring.
struct GetLimits {
    // The short GET of the small files: connect and whole transfer within limit.
    GetLimits(std::chrono::milliseconds limit = std::chrono::seconds(2)) : connect(limit), whole(limit) {}
    // A body whose size makes its time depend on the link: no limit for the
    // whole transfer, but one that moves under kSlowest for stall, or passes
    // maxBytes, is ended.
    static GetLimits whileMoving(std::chrono::seconds stall, std::uint64_t maxBytes) {
        GetLimits limits(std::chrono::milliseconds(0));
        limits.connect = kMovingConnect;
        limits.stall = stall;
        limits.maxBytes = maxBytes;
        return limits;
    }

    static constexpr long kSlowest = 1024;  // bytes per second
    static constexpr std::chrono::seconds kMovingConnect{10};
    std::chrono::milliseconds connect;
    std::chrono::milliseconds whole;  // zero: none
    std::chrono::seconds stall{0};    // zero: none
    std::uint64_t maxBytes = 0;       // zero: none
};

// The launcher's only way to the network: five blocking transfer shapes, one
// transfer per call on the calling thread, and batches of ranged transfers
// in flight at once. None retries.
class Transport {
public:
    // Receives one block of the body; returning fewer bytes than given aborts.
    using BlockSink = std::function<std::size_t(const char* data, std::size_t size)>;
    // Sees each block of a body before it is kept; false aborts the transfer.
    using BlockCheck = std::function<bool(std::string_view block)>;
    // Called while the transfer runs, with the bytes received and the total
    // the server announced (0 while unknown); false aborts the transfer.
    using Progress = std::function<bool(std::uint64_t received, std::uint64_t total)>;

    virtual ~Transport() = default;

    // GET within limits, no redirects; the body as UTF-8 text, and the
    // answer's validators.
    virtual FetchResult getText(const FetchRequest& fetch, const GetLimits& limits = {}) = 0;

    // getText's request and limits, with the body's raw bytes handed to sink.
    virtual FetchResult getBytes(const FetchRequest& fetch, const BlockSink& sink, const GetLimits& limits = {}) = 0;

    // The web interface: a POST of formBody, or a GET when it is empty;
    // verifies TLS peers; 3000 s for the whole transfer. Follows up to ten
    // redirects, never from https to http; a POST, whose body holds a
    // password, follows only those that stay on its host and do not repeat
    // the body (not 307 or 308), and goes on as a GET. A refused redirect
    // ends it as Refused with an empty body.
    virtual FetchResult request(const FetchRequest& fetch) = 0;

    // Writes the body to fd, telling progress how far it is. No overall time
    // limit: a transfer that does not connect or moves nothing within
    // stallLimit ends as TimedOut. A block the check refuses is not written.
    virtual FetchResult downloadToFile(const FetchRequest& fetch, int fd, const Progress& progress,
                                       std::chrono::seconds stallLimit = std::chrono::seconds(30),
                                       const BlockCheck& check = {}) = 0;

    // A batch of ranged GETs with TCP keep-alive, in flight at once on the
    // calling thread (net/transfer_batch.h); nothing when none can be made.
    // Only a 206 answer (any 2xx without a range) reaches a transfer's sink;
    // any other ends as Status before its first byte is handed on, with the
    // status and the wait its Retry-After asked for.
    virtual std::unique_ptr<TransferBatch> transferBatch(const BatchLimits& limits) = 0;

    // A connection for querySize; nothing when none can be made.
    virtual std::unique_ptr<KeptConnection> keepConnection() = 0;

    // A HEAD request on connection (kept open for the next one), ended after
    // limit, or at once when cancel is raised; the announced length in
    // length, or NoLength when the server announced none.
    virtual FetchResult querySize(const FetchRequest& fetch, KeptConnection& connection,
                                  const std::atomic<bool>* cancel = nullptr,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) = 0;
};

// The launcher's transport: HTTP and HTTPS over libcurl, which the first call
// sets up for the process.
Transport& transport();
