#pragma once

#include "net/fetch_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FetchRequest;

// How many transfers a batch runs at once to one server.
struct BatchLimits {
    // HTTP/1.1 carries one request per connection: this many kept
    // connections per server.
    long connectionsPerServer = 10;
    // HTTP/2 carries many requests on one connection, up to the server's own
    // limit of streams and this one.
    long streamsPerConnection = 100;
};

// What a ranged GET in a batch hands its bytes to.
struct BatchTransfer {
    // Only a 206 answer (any 2xx without a range) reaches it; returning fewer
    // bytes than given ends the transfer as SinkRefused.
    std::function<std::size_t(const char* data, std::size_t size)> sink;
};

// Many transfers in flight, moved along by the thread that calls pump():
// the callbacks run inside it, on that thread. Connections and their
// handles are kept and reused across the batch's transfers.
class TransferBatch {
public:
    using Id = std::uint64_t;
    struct Ended {
        Id id;
        FetchResult result;  // with the whole file's length, multiplexed and connectionsOpened
    };

    virtual ~TransferBatch() = default;

    // Starts a transfer; its callbacks live until it is reported ended.
    virtual void start(Id id, const FetchRequest& fetch, BatchTransfer transfer) = 0;
    // Moves every running transfer along for at most wait, returning as soon
    // as one has ended; the transfers that ended since the last call.
    virtual std::vector<Ended> pump(std::chrono::milliseconds wait) = 0;
    // Ends a running transfer; the next pump reports it as Cancelled.
    virtual void end(Id id) = 0;
    virtual std::size_t running() const = 0;
};
