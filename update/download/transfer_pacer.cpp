#include "update/download/transfer_pacer.h"

#include "core/back_off.h"

#include <algorithm>

namespace {

// The least share of a rate limit worth a transfer of its own.
constexpr std::uint64_t kShareOfRate = 64 * 1024;

}  // namespace

TransferPacer::TransferPacer(std::size_t servers, Limits limits)
    : limits_(limits), servers_(servers), limiter_(limits.maxBytesPerSecond) {}

int TransferPacer::slots(std::size_t server) const {
    int slots = servers_[server].multiplexed ? limits_.streamsPerServer : limits_.connectionsPerServer;
    // Many transfers sharing a low limit would each crawl into the stall watch.
    if (limits_.maxBytesPerSecond > 0)
        slots = std::min<int>(slots,
                              static_cast<int>(std::max<std::uint64_t>(2, limits_.maxBytesPerSecond / kShareOfRate)));
    return std::max(1, slots);
}

bool TransferPacer::tryStart(std::size_t server, Clock::time_point now, Start& start) {
    Server& state = servers_[server];
    start.server = server;
    // A stream of a multiplexed connection opens nothing, nor does a kept connection.
    start.kept = state.idle > 0 || (state.multiplexed && state.running > 0);
    if (!start.kept) {
        if (now < nextSpaced_) return false;
        nextSpaced_ = now + limits_.startSpacing;
        ++spacedStarts_;
    } else if (!state.multiplexed) {
        --state.idle;
    }
    ++state.running;
    return true;
}

void TransferPacer::ended(const Start& start, const FetchResult& result) {
    Server& state = servers_[start.server];
    --state.running;
    if (result.multiplexed) state.multiplexed = true;
    // Counted on a kept one that was not there: the server closed it.
    if (start.kept && !state.multiplexed && result.connectionsOpened > 0) state.idle = 0;
    if (state.multiplexed)
        state.idle = result.ok() ? 1 : 0;  // the one connection, open or not
    else if (result.ok() && state.idle < limits_.connectionsPerServer)
        ++state.idle;
}

void TransferPacer::bytesArrived(std::size_t bytes, Clock::time_point now) {
    const auto wait = limiter_.take(bytes, now);
    if (wait.count() > 0) holdUntil_ = std::max(holdUntil_, now + wait);
}

TransferPacer::Clock::time_point TransferPacer::retryAt(int failures, Clock::time_point now) const {
    return now + backOff(failures, limits_.firstRetryDelay, limits_.longestRetryDelay);
}
