/*
 * Plays the network for tests of batch downloads: a handler's answer to each request is fed to the
 * caller's sink in blocks, with no sockets. A batch's start() records the request and fetches its
 * answer, pump() moves bodies along and hands back what ended, and end() cancels. Both ways of
 * ending go through finish(), which builds the result and completes the record. The maps of a
 * batch are used without a lock by the thread that runs it; the record, counters and handler in
 * the fake are shared with the test's thread under lock_. The fake must outlive its batches, which
 * hold a reference to it.
 */
#include "tests/support/fake_transport.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <utility>

namespace {

// A body reaches the sink in blocks of this size, as libcurl hands them on.
constexpr std::size_t kBlock = 16 * 1024;

// A ranged request needs exactly 206: a 200 would bring the file from its start, and the sink
// would put those bytes in the wrong place.
bool answersRequest(long status, bool ranged) { return ranged ? status == 206 : status >= 200 && status < 300; }

FetchResult notAvailable() {
    return FetchResult{.error = FetchError{FetchError::Kind::Setup, 0, "the fake transport runs batches only"}};
}

}  // namespace

// Both ends of a range are inclusive, and an end past the file is cut back: "100-199" of 150 bytes
// gives bytes 100 to 149, 50 in all, with length 150. Both numbers must be there, so "100-" and
// "-50" get a 416.
FakeAnswer servedFrom(const std::string& content, const FetchRequest& fetch) {
    if (fetch.range.empty()) return {.status = 200, .body = content, .length = content.size()};
    const std::string& range = fetch.range;
    const auto dash = range.find('-');
    std::uint64_t first = 0, last = 0;
    if (dash == std::string::npos || std::from_chars(range.data(), range.data() + dash, first).ec != std::errc() ||
        std::from_chars(range.data() + dash + 1, range.data() + range.size(), last).ec != std::errc() || first > last ||
        first >= content.size())
        return statusOnly(416);
    // The content cannot be empty here, since first >= size was refused above, so the subtraction
    // does not wrap.
    last = std::min<std::uint64_t>(last, content.size() - 1);
    return {.status = 206, .body = content.substr(first, last - first + 1), .length = content.size()};
}

FakeAnswer statusOnly(long status, std::optional<std::chrono::seconds> retryAfter) {
    return {.status = status, .retryAfter = retryAfter};
}

std::string urlPath(const std::string& url) {
    const auto scheme = url.find("://");
    // Skips the three characters of "://" so that its slashes are not taken for the start of the
    // path.
    const auto path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) return "/";
    // Without a query, find gives npos and the count becomes huge; substr cuts it to the end of
    // the string.
    return url.substr(path, url.find('?', path) - path);
}

std::string urlBase(const std::string& url) {
    const auto scheme = url.find("://");
    return url.substr(0, url.find('/', scheme == std::string::npos ? 0 : scheme + 3));
}

class FakeTransport::Batch final : public TransferBatch {
public:
    Batch(FakeTransport& fake, std::size_t number) : fake_(fake), number_(number) {}

    // Transfers dropped with their batch leave the fake's count, but their records keep an empty
    // result.
    ~Batch() override {
        std::lock_guard lock(fake_.lock_);
        fake_.running_ -= running_.size();
    }

    // The id must not belong to a transfer still running: the map entry would be replaced and the
    // fake's count would stay one too high.
    void start(Id id, const FetchRequest& fetch, BatchTransfer transfer) override {
        auto running = std::make_unique<Running>();
        Handler handler;
        {
            std::lock_guard lock(fake_.lock_);
            handler = fake_.handler_;
            // An index rather than a pointer, because seen_ moves its elements as it grows.
            running->seen = fake_.seen_.size();
            fake_.seen_.push_back({.fetch = fetch, .batch = number_, .pumpsBefore = pumps_});
            ++fake_.running_;
            // Only releases after this point free the transfer; earlier ones do not count for it.
            running->releasesAtStart = fake_.releases_;
        }
        // Outside the lock: the handler may look at what the fake saw.
        running->answer = handler ? handler(fetch) : statusOnly(404);
        running->sink = std::move(transfer.sink);
        running->reaches = answersRequest(running->answer.status, !fetch.range.empty());
        running_[id] = std::move(running);
    }

    // With a body of 10 bytes and a trickle of 4, three pumps hand on 4, 4 and 2 bytes, and the
    // third reports the end. If the first step ends nothing, the pump sleeps until a release or
    // the end of its wait, then makes a second step in which unreleased trickles stay put, so they
    // move once per pump.
    std::vector<Ended> pump(std::chrono::milliseconds wait) override {
        // Read before the first step, so a release that arrives during that step makes the wait
        // below return at once.
        std::uint64_t releases = releasesNow();
        advance(true, releases);
        if (ended_.empty() && !running_.empty()) {
            {
                // The lock is confined to this block because finish(), reached through advance(),
                // takes it again and std::mutex is not recursive.
                std::unique_lock lock(fake_.lock_);
                fake_.released_.wait_for(lock, wait, [&] { return fake_.releases_ != releases; });
                releases = fake_.releases_;
            }
            advance(false, releases);
        }
        ++pumps_;
        return std::exchange(ended_, {});
    }

    // An id that is unknown or has already ended is ignored. A sink may call this for its own
    // transfer.
    void end(Id id) override {
        if (running_.count(id)) finish(id, true);
    }

    // A transfer that has ended but waits in ended_ for the next pump is no longer counted.
    std::size_t running() const override { return running_.size(); }

private:
    struct Running {
        std::size_t seen = 0;  // its place in the fake's record
        FakeAnswer answer;
        std::function<std::size_t(const char*, std::size_t)> sink;
        bool reaches = false;  // the status is one the sink takes
        std::size_t sent = 0;
        bool sinkRefused = false;
        std::uint64_t releasesAtStart = 0;
    };

    std::uint64_t releasesNow() const {
        std::lock_guard lock(fake_.lock_);
        return fake_.releases_;
    }

    // Moves every running transfer along once: its body, or one block of a
    // trickle when trickles move in this step, and its end.
    void advance(bool trickles, std::uint64_t releases) {
        // Works from a copy of the ids, since a sink may start or end transfers and so change the
        // map during the loop.
        std::vector<Id> ids;
        for (const auto& [id, running] : running_) ids.push_back(id);
        for (Id id : ids) {
            auto at = running_.find(id);
            if (at == running_.end()) continue;  // a sink ended it
            Running& running = *at->second;
            const std::string& body = running.answer.body;
            // Released, a trickle hands the rest on at once.
            const bool released = releases != running.releasesAtStart;
            const std::size_t trickle = released ? 0 : running.answer.trickle;
            // A whole body moves in either step, a trickle only in the first. A status the sink
            // does not take skips this, so its body is never handed on.
            if (running.reaches && running.sent < body.size() && (trickle == 0 || trickles)) {
                const std::size_t block = trickle > 0 ? trickle : kBlock;
                const std::size_t until = trickle > 0 ? std::min(body.size(), running.sent + block) : body.size();
                while (running.sent < until && !running.sinkRefused) {
                    // A body of 40000 bytes goes out as 16384, 16384 and 7232.
                    const std::size_t size = std::min(block, until - running.sent);
                    const std::size_t taken = running.sink(body.data() + running.sent, size);
                    // If the sink ended this transfer, running and body now refer to freed memory,
                    // so this check must come before either is touched again.
                    if (!running_.count(id)) break;
                    if (taken < size) running.sinkRefused = true;
                    running.sent += std::min(taken, size);
                }
                if (!running_.count(id)) continue;
            }
            // An empty body is through at once. A refusing sink ends the transfer even when the
            // answer says to hold it open.
            const bool through = running.sinkRefused || !running.reaches || running.sent == body.size();
            const bool held = running.answer.holdOpen && !released && !running.sinkRefused;
            if (through && !held) finish(id, false);
        }
    }

    // As libcurl's batch reports a transfer (net/curl_range.cpp).
    void finish(Id id, bool cancelled) {
        // Not checked here: both callers make sure the id is still running.
        auto at = running_.find(id);
        std::unique_ptr<Running> running = std::move(at->second);
        running_.erase(at);
        const FakeAnswer& answer = running->answer;
        FetchResult result;
        result.status = answer.status;
        if (answer.status == 200 || answer.status == 206) result.length = answer.length;
        result.multiplexed = answer.multiplexed;
        result.connectionsOpened = answer.connectionsOpened;
        // A caller's end comes before a refusing sink, and that before the error the answer
        // carries.
        if (cancelled)
            result.error =
                FetchError{FetchError::Kind::Cancelled, 42, "Operation was aborted by an application callback"};
        else if (running->sinkRefused)
            result.error =
                FetchError{FetchError::Kind::SinkRefused, 23, "Failed writing received data to disk/application"};
        else if (answer.error)
            result.error = answer.error;
        // This replaces any error chosen above, so a 200 to a ranged request is reported as "HTTP
        // 200". Status 0 means no answer came, and leaves the error as it is.
        if (answer.status != 0 && !running->reaches) {
            result.error = FetchError{FetchError::Kind::Status, 0, "HTTP " + std::to_string(answer.status)};
            result.retryAfter = answer.retryAfter;
        }
        {
            std::lock_guard lock(fake_.lock_);
            SeenRequest& seen = fake_.seen_[running->seen];
            seen.endedByCaller = cancelled;
            // Copied for the record before the result is moved into ended_ below.
            seen.result = result;
            --fake_.running_;
        }
        ended_.push_back({id, std::move(result)});
    }

    FakeTransport& fake_;
    const std::size_t number_;
    std::size_t pumps_ = 0;
    std::map<Id, std::unique_ptr<Running>> running_;
    std::vector<Ended> ended_;
};

FakeTransport::FakeTransport(Handler handler) : handler_(std::move(handler)) {}

FakeTransport::~FakeTransport() = default;

// Transfers already started keep the answer they got; only later ones see the new handler.
void FakeTransport::setHandler(Handler handler) {
    std::lock_guard lock(lock_);
    handler_ = std::move(handler);
}

std::vector<SeenRequest> FakeTransport::requests() const {
    std::lock_guard lock(lock_);
    return seen_;
}

std::vector<SeenRequest> FakeTransport::requestsOf(const std::string& base) const {
    std::vector<SeenRequest> of;
    // requests() takes the lock and returns a copy, so this must not hold the lock itself and may
    // move elements out. The base has to match exactly, with no slash at its end.
    for (auto& seen : requests())
        if (urlBase(seen.fetch.url) == base) of.push_back(std::move(seen));
    return of;
}

std::size_t FakeTransport::running() const {
    std::lock_guard lock(lock_);
    return running_;
}

void FakeTransport::releaseHeld() {
    {
        std::lock_guard lock(lock_);
        // A counter rather than a flag: each transfer compares it with the value at its start, so
        // nothing has to be reset for later ones.
        ++releases_;
    }
    released_.notify_all();
}

std::unique_ptr<TransferBatch> FakeTransport::transferBatch(const BatchLimits&) {
    std::lock_guard lock(lock_);
    // Counted up first, so the first batch is number 1. The limits are not applied.
    return std::make_unique<Batch>(*this, ++batches_);
}

FetchResult FakeTransport::getText(const FetchRequest&, const GetLimits&) { return notAvailable(); }

FetchResult FakeTransport::getBytes(const FetchRequest&, const BlockSink&, const GetLimits&) { return notAvailable(); }

FetchResult FakeTransport::request(const FetchRequest&) { return notAvailable(); }

FetchResult FakeTransport::downloadToFile(const FetchRequest&, int, const Progress&, std::chrono::seconds,
                                          const BlockCheck&) {
    return notAvailable();
}

std::unique_ptr<KeptConnection> FakeTransport::keepConnection() { return nullptr; }

FetchResult FakeTransport::querySize(const FetchRequest&, KeptConnection&, const std::atomic<bool>*,
                                     std::chrono::milliseconds) {
    return notAvailable();
}
