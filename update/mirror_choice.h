#pragma once

#include "published/tree_layout.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The servers a download's parts may come from: the download server first,
// then the mirrors, all serving the same game files under the same paths.
// Each part goes to the server that has lately given each of its running
// transfers the most bytes a second (one not yet measured on a large enough
// transfer counts as the others' average), so transfers spread in proportion
// to what each server can give; a server whose part failed is set aside for a
// while, longer after each failure, so its parts go to the others.
class MirrorChoice {
public:
    using Clock = std::chrono::steady_clock;
    // The least a transfer must bring to measure its server.
    static constexpr std::uint64_t kMeasuredBytes = 256 * 1024;

    MirrorChoice(std::string mainBase, std::vector<std::string> mirrorBases);

    std::size_t count() const { return bases_.size(); }
    const std::string& base(std::size_t server) const { return bases_[server]; }

    // The server for the next attempt, not `avoid` unless it is the only one
    // left; the pick counts as a running transfer until its report.
    std::size_t pick(std::size_t avoid = SIZE_MAX, Clock::time_point now = Clock::now());
    // How the transfer went; bytes over took is its speed.
    void report(std::size_t server, bool ok, std::uint64_t bytes, std::chrono::nanoseconds took,
                Clock::time_point now = Clock::now());

    // The server asked to be left alone for wait (Retry-After): it gets no
    // parts until then. True when another server can take them meanwhile.
    bool restFor(std::size_t server, std::chrono::nanoseconds wait, Clock::time_point now = Clock::now());

    // A transfer ended by the exit: no longer running, and nothing learnt.
    void abandon(std::size_t server);

    // The server answered a range with the whole file: it gets no more parts
    // while another server answers ranges.
    void refusesRanges(std::size_t server);
    bool anyAnswersRanges();

    // The tree as that server serves it.
    TreeLayout layout(std::size_t server) const { return TreeLayout(bases_[server]); }

private:
    struct Server {
        double bytesPerSecond = -1;  // per transfer, smoothed; -1 until measured
        int running = 0;
        int failures = 0;
        Clock::time_point asideUntil{};
        Clock::time_point restingUntil{};  // as the server asked (Retry-After)
        bool noRanges = false;
    };
    std::mutex mutex_;
    std::vector<std::string> bases_;
    std::vector<Server> servers_;
};
