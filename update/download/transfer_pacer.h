#pragma once

#include "core/rate_limiter.h"
#include "net/fetch_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// When a transfer may start, and how many run at once on each server. A
// server on HTTP/1.1 carries one request per connection, so it gets as many
// transfers as kept connections; one that answered on HTTP/2 carries them
// as streams of one connection. A start that opens a connection waits its
// turn behind the spacing, which spares the server a burst of handshakes;
// one a kept connection or a stream carries starts at once.
class TransferPacer {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int connectionsPerServer = 10;
        int streamsPerServer = 100;
        std::chrono::milliseconds startSpacing{20};
        // A rate limit shared by every transfer: so many run at once that each
        // still gets a useful share of it. 0: none.
        std::uint64_t maxBytesPerSecond = 0;
        std::chrono::milliseconds firstRetryDelay{100};  // after a part's first failure, doubling with each
        std::chrono::milliseconds longestRetryDelay{5000};
    };
    // How a started transfer travels, for ended().
    struct Start {
        std::size_t server = 0;
        bool kept = false;  // counted on a kept connection or a stream
    };

    TransferPacer(std::size_t servers, Limits limits);

    // Transfers server may run at once now.
    int slots(std::size_t server) const;
    int running(std::size_t server) const { return servers_[server].running; }
    // Room for one more on server.
    bool hasRoom(std::size_t server) const { return running(server) < slots(server); }

    // Starts a transfer on server at now, or nothing when it would open a
    // connection before the spacing allows (nextSpacedStart tells when).
    bool tryStart(std::size_t server, Clock::time_point now, Start& start);
    Clock::time_point nextSpacedStart() const { return nextSpaced_; }
    // How the transfer went: a completed answer leaves its connection kept
    // for the next one.
    void ended(const Start& start, const FetchResult& result);

    // Starts that opened a connection and so waited for the spacing.
    int spacedStarts() const { return spacedStarts_; }

    // Bytes arrived at now: every transfer is to be held until holdUntil()
    // for the rate limit, which slows the servers through TCP.
    void bytesArrived(std::size_t bytes, Clock::time_point now);
    Clock::time_point holdUntil() const { return holdUntil_; }

    // When a part that failed for the failures-th time in a row is asked again.
    Clock::time_point retryAt(int failures, Clock::time_point now) const;

private:
    struct Server {
        int running = 0;
        int idle = 0;  // kept connections no transfer holds
        bool multiplexed = false;
    };
    Limits limits_;
    std::vector<Server> servers_;
    Clock::time_point nextSpaced_{};
    int spacedStarts_ = 0;
    RateLimiter limiter_;
    Clock::time_point holdUntil_{};
};
