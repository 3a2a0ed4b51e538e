#pragma once

#include "net/transport.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the fake server answers to one request of a batch.
struct FakeAnswer {
    long status = 206;  // 0: no answer came (a transport error)
    std::string body{};
    std::optional<std::uint64_t> length{};  // the whole file's length the answer announced
    std::optional<std::chrono::seconds> retryAfter{};
    // How the transfer ends once its body is through; empty: it completes.
    std::optional<FetchError> error{};
    bool multiplexed = false;
    long connectionsOpened = 0;
    // Bytes handed on per pump, for a crawl; 0: the whole body at the first pump.
    std::size_t trickle = 0;
    // Runs on after its body, for a stall or a crawl that never ends, until
    // the caller ends it or the test releases it.
    bool holdOpen = false;
};

// A file as a server with ranges serves it: a range as a 206 with the
// file's length, no range as a 200, a range past the end as a 416.
FakeAnswer servedFrom(const std::string& content, const FetchRequest& fetch);
// An answer with no body: an error page, or a busy server's.
FakeAnswer statusOnly(long status, std::optional<std::chrono::seconds> retryAfter = {});
// The path part of a URL: no scheme, host or query.
std::string urlPath(const std::string& url);
// The base a URL was asked of: scheme and host.
std::string urlBase(const std::string& url);

// A request the fake saw, and how its transfer went.
struct SeenRequest {
    FetchRequest fetch;
    std::size_t batch = 0;                // counted from 1, in the order the batches were made
    std::size_t pumpsBefore = 0;          // pumps of its batch before it started
    bool endedByCaller = false;           // ended through TransferBatch::end
    std::optional<FetchResult> result{};  // as a pump reported it
};

// A Transport with no sockets: every batch transfer is answered by the
// handler, on the thread that runs the batch. The batch keeps
// TransferBatch's contract: only a 206 (or any 2xx without a range) reaches
// the sink; an ended transfer is reported Cancelled at the next pump; a pump
// returns as soon as something ended and otherwise waits, asleep, up to its
// wait. The other calls fail with Setup.
class FakeTransport final : public Transport {
public:
    using Handler = std::function<FakeAnswer(const FetchRequest&)>;

    explicit FakeTransport(Handler handler = {});
    ~FakeTransport() override;

    void setHandler(Handler handler);
    // Every request seen so far, in the order started.
    std::vector<SeenRequest> requests() const;
    std::vector<SeenRequest> requestsOf(const std::string& base) const;
    // Transfers started and not yet reported ended, in every batch.
    std::size_t running() const;
    // Every transfer running now hands on the rest of its body and ends as
    // its answer says, at the next pump: what a test does to a download that
    // failed to end its transfers.
    void releaseHeld();

    FetchResult getText(const FetchRequest& fetch, const GetLimits& limits = {}) override;
    FetchResult getBytes(const FetchRequest& fetch, const BlockSink& sink, const GetLimits& limits = {}) override;
    FetchResult request(const FetchRequest& fetch) override;
    FetchResult downloadToFile(const FetchRequest& fetch, int fd, const Progress& progress,
                               std::chrono::seconds stallLimit = std::chrono::seconds(30),
                               const BlockCheck& check = {}) override;
    std::unique_ptr<TransferBatch> transferBatch(const BatchLimits& limits) override;
    std::unique_ptr<KeptConnection> keepConnection() override;
    FetchResult querySize(const FetchRequest& fetch, KeptConnection& connection,
                          const std::atomic<bool>* cancel = nullptr,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) override;

private:
    class Batch;
    friend class Batch;

    // What a batch shares with the test's thread, under lock_.
    mutable std::mutex lock_;
    std::condition_variable released_;
    Handler handler_;
    std::vector<SeenRequest> seen_;
    std::size_t running_ = 0;
    std::uint64_t releases_ = 0;
    std::size_t batches_ = 0;
};
