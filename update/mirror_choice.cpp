#include "update/mirror_choice.h"

#include <algorithm>

MirrorChoice::MirrorChoice(std::string mainBase, std::vector<std::string> mirrorBases) {
    bases_.push_back(std::move(mainBase));
    // A repeated base is skipped, so one server never has two records. An index means the same
    // server in bases_ and servers_.
    for (auto& base : mirrorBases)
        if (std::find(bases_.begin(), bases_.end(), base) == bases_.end()) bases_.push_back(std::move(base));
    servers_.resize(bases_.size());
}

bool MirrorChoice::restFor(std::size_t server, std::chrono::nanoseconds wait, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Server& resting = servers_[server];
    const auto until = now + std::chrono::duration_cast<Clock::duration>(wait);
    if (resting.asideUntil < until) resting.asideUntil = until;
    if (resting.restingUntil < until) resting.restingUntil = until;
    // One set aside for a failure a moment ago still serves when no other does.
    for (std::size_t i = 0; i < servers_.size(); ++i)
        if (i != server && servers_[i].restingUntil <= now && !servers_[i].noRanges) return true;
    return false;
}

std::size_t MirrorChoice::pick(std::size_t avoid, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // A server not yet measured is taken to give what the measured ones do.
    double measured = 0;
    int measuredCount = 0;
    for (const Server& server : servers_)
        if (server.bytesPerSecond >= 0) {
            measured += server.bytesPerSecond;
            ++measuredCount;
        }
    const double assumed = measuredCount > 0 ? measured / measuredCount : 1.0;
    std::size_t best = SIZE_MAX;
    double bestScore = 0;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const Server& server = servers_[i];
        if (i == avoid || server.asideUntil > now || server.noRanges) continue;
        const double speed = server.bytesPerSecond < 0 ? assumed : server.bytesPerSecond;
        double score = speed / (server.running + 1);
        if (best == SIZE_MAX || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best == SIZE_MAX) {
        // Every other server is set aside: the one whose rest ends first,
        // one that answers ranges before one that does not, and one set
        // aside for a failure before one that asked to be left alone, which
        // is not taken while the server to avoid could serve.
        auto resting = [now](const Server& server) { return server.restingUntil > now; };
        auto before = [&resting](const Server& a, const Server& b) {
            if (a.noRanges != b.noRanges) return !a.noRanges;
            if (resting(a) != resting(b)) return !resting(a);
            return a.asideUntil < b.asideUntil;
        };
        bool othersAwake = false;
        for (std::size_t i = 0; i < servers_.size(); ++i)
            othersAwake = othersAwake || (i != avoid && !resting(servers_[i]));
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            if (i == avoid && servers_.size() > 1 && othersAwake) continue;
            if (best == SIZE_MAX || before(servers_[i], servers_[best])) best = i;
        }
    }
    ++servers_[best].running;
    return best;
}

void MirrorChoice::report(std::size_t server, bool ok, std::uint64_t bytes, std::chrono::nanoseconds took,
                          Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Server& s = servers_[server];
    s.running = std::max(0, s.running - 1);
    if (!ok) {
        s.failures = std::min(s.failures + 1, 5);
        s.asideUntil = now + std::chrono::seconds(1 << s.failures);  // 2 s up to 32 s
        return;
    }
    s.failures = 0;
    // A small transfer's time is mostly its round trips: it says nothing of
    // what the server gives.
    if (bytes < kMeasuredBytes) return;
    double seconds = std::max(1e-6, std::chrono::duration<double>(took).count());
    double speed = static_cast<double>(bytes) / seconds;
    // The first measurement counts in full; later ones shift it by 0.3, so 1000 followed by 2000
    // gives 1300.
    s.bytesPerSecond = s.bytesPerSecond < 0 ? speed : 0.7 * s.bytesPerSecond + 0.3 * speed;
}

void MirrorChoice::abandon(std::size_t server) {
    std::lock_guard lock(mutex_);
    servers_[server].running = std::max(0, servers_[server].running - 1);
}

void MirrorChoice::refusesRanges(std::size_t server) {
    std::lock_guard lock(mutex_);
    servers_[server].noRanges = true;
}

bool MirrorChoice::anyAnswersRanges() {
    std::lock_guard lock(mutex_);
    return std::any_of(servers_.begin(), servers_.end(), [](const Server& s) { return !s.noRanges; });
}
