/*
 * Tells whether a running transfer stalls or crawls, and whether a crawling one is hedged or
 * ended. judge() measures from the caller's marks, while finished() moves the slow limit later
 * judge() calls compare against. Until a transfer finishes, that limit is the configured floor, or
 * zero under a rate limit.
 */
#include "update/download/speed_watch.h"

#include <algorithm>

SpeedWatch::SpeedWatch(Limits limits) : limits_(limits), slowLimit_(limits.rateLimited ? 0 : limits.slowFloor) {}

TransferPace SpeedWatch::judge(TransferMarks& marks, std::uint64_t received,
                               TransferMarks::Clock::time_point now) const {
    if (now - marks.stallCheck > limits_.stallLimit) {
        // With a 5 s limit and the last byte at 1 s, the check just past 5 s moves the mark, so
        // the stall shows just past 10 s.
        if (received == marks.atStallCheck) return TransferPace::Stalled;
        marks.stallCheck = now;
        marks.atStallCheck = received;
    }
    // A trickle keeps clear of the stall check but would hold the part for hours.
    if (limits_.slowWindow.count() > 0 && now - marks.speedCheck >= limits_.slowWindow) {
        const double seconds = std::chrono::duration<double>(now - marks.speedCheck).count();
        const double rate = static_cast<double>(received - marks.atSpeedCheck) / seconds;
        // The marks stay put here, so the next call measures from the same start unless
        // restartSpeedCheck() moves it.
        if (rate < static_cast<double>(slowLimit_)) return TransferPace::Slow;
        marks.speedCheck = now;
        marks.atSpeedCheck = received;
    }
    return TransferPace::Moving;
}

void SpeedWatch::finished(std::uint64_t bytes, std::chrono::nanoseconds took) {
    constexpr std::size_t kKept = 64;
    const double seconds = std::max(1e-6, std::chrono::duration<double>(took).count());
    if (finishedRates_.size() == kKept) finishedRates_.erase(finishedRates_.begin());
    finishedRates_.push_back(static_cast<double>(bytes) / seconds);
    // Sorted as a copy: finishedRates_ must stay in order of arrival for the erase above to drop
    // the oldest.
    std::vector<double> sorted = finishedRates_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    // An even count takes the upper middle: 1000 and 9000 give 9000, hence a limit of 2250.
    const double median = sorted[sorted.size() / 2];
    const double floor = limits_.rateLimited ? 0.0 : static_cast<double>(limits_.slowFloor);
    slowLimit_ = static_cast<std::uint64_t>(std::max(floor, median / 4));
}

CrawlAction onCrawl(bool isHedge, bool hedgedAlready, std::size_t servers, bool lengthPending) {
    // A first part still to tell its archive's length is not doubled: its range may yet change.
    return isHedge || hedgedAlready || servers < 2 || lengthPending ? CrawlAction::End : CrawlAction::Hedge;
}
