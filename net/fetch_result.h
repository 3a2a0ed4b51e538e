#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Why a transfer did not complete.
struct FetchError {
    enum class Kind {
        Setup,        // no transfer could be set up
        Refused,      // not sent on: a scheme, an address or a redirect the policy refuses
        Unreachable,  // no connection: the name, the connect or the TLS handshake failed
        TimedOut,     // a limit ran out, or the transfer stalled
        Cancelled,    // the caller's progress callback or cancel flag ended it
        SinkRefused,  // the sink or the block check took less than it was given
        Status,       // a ranged transfer: the status carries nothing asked for (an error page, a whole body for a
                      // range); none of its body reached the sink
        NoLength,     // a size query whose answer announced no length
        Broken,       // anything else: a reset, a short body, a malformed answer
    };
    Kind kind = Kind::Broken;
    int code = 0;          // libcurl's number, which some log lines print; 0 when libcurl saw no error
    std::string reason{};  // in libcurl's words: "SSL certificate problem: unable to get local issuer certificate"
};

// How a transfer ended. A transfer completes whatever the HTTP status, which
// the caller judges. A failed one still hands over the status and the body
// as far as they arrived.
struct FetchResult {
    long status = 0;     // the last HTTP status; 0 when no answer arrived
    std::string body{};  // getText (as UTF-8) and request
    // querySize: the length the answer announced; a ranged transfer: the whole
    // file's, from a 206's Content-Range or a 200's Content-Length.
    std::optional<std::uint64_t> length{};
    std::string etag{};                                // getText, getBytes: the answer's ETag, as sent; empty when none
    std::string lastModified{};                        // getText, getBytes: the answer's Last-Modified, as sent
    std::optional<FetchError> error{};                 // empty when the transfer completed
    std::optional<std::chrono::seconds> retryAfter{};  // a ranged transfer: the wait a Retry-After asked for
    long connectionsOpened = 0;                        // a ranged transfer: 0 when a kept connection carried it
    bool multiplexed = false;                          // a ranged transfer: the answer came on HTTP/2, beside others

    bool ok() const { return !error; }
    explicit operator bool() const { return ok(); }
    bool failedWith(FetchError::Kind kind) const { return error && error->kind == kind; }
    // For the log lines that print them: 0 and "" when the transfer completed.
    int code() const { return error ? error->code : 0; }
    std::string reason() const { return error ? error->reason : std::string(); }
};
