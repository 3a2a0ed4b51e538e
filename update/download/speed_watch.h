#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// The watch over one transfer's progress: its marks at the last checks.
struct TransferMarks {
    using Clock = std::chrono::steady_clock;
    explicit TransferMarks(Clock::time_point start = {}) : stallCheck(start), speedCheck(start) {}
    Clock::time_point stallCheck;
    std::uint64_t atStallCheck = 0;
    Clock::time_point speedCheck;
    std::uint64_t atSpeedCheck = 0;

    // A crawl that was hedged is watched afresh from now.
    void restartSpeedCheck(Clock::time_point now, std::uint64_t received) {
        speedCheck = now;
        atSpeedCheck = received;
    }
    // Time spent holding every transfer for the rate limit is no stall.
    void shift(Clock::duration held) {
        stallCheck += held;
        speedCheck += held;
    }
};

// What the watch makes of a running transfer.
enum class TransferPace { Moving, Stalled, Slow };

// What to do with a transfer that crawls.
enum class CrawlAction { Hedge, End };

// Stalls and crawls, judged on the clock the caller passes in. A transfer
// that receives nothing for stallLimit stalls; one slower than a quarter of
// the median of the run's latest finished transfers (or than the floor,
// without a rate limit) over a window crawls.
class SpeedWatch {
public:
    struct Limits {
        std::chrono::milliseconds stallLimit{5000};
        std::chrono::milliseconds slowWindow{10000};  // zero: no crawl watch
        std::uint64_t slowFloor = 1024;               // bytes a second
        bool rateLimited = false;                     // the launcher's own limit slows all: no floor under it
    };

    explicit SpeedWatch(Limits limits);

    TransferPace judge(TransferMarks& marks, std::uint64_t received, TransferMarks::Clock::time_point now) const;
    // A transfer ended whole: bytes over took joins the median.
    void finished(std::uint64_t bytes, std::chrono::nanoseconds took);
    std::uint64_t slowLimit() const { return slowLimit_; }

private:
    Limits limits_;
    std::vector<double> finishedRates_;  // bytes a second of the latest finished transfers
    std::uint64_t slowLimit_;
};

// A crawling range is asked of another server as well, once, when there is
// one and its range is settled; any other crawl is ended.
CrawlAction onCrawl(bool isHedge, bool hedgedAlready, std::size_t servers, bool lengthPending);
