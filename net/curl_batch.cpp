/*
 * Runs many ranged GETs side by side over one libcurl multi handle, without threads of its own.
 * start() prepares an easy handle and adds it, pump() lets libcurl work and gathers what ended,
 * and end() cuts a transfer short. Finished and cut transfers both pass through finish(), which
 * queues the result in ended_ and keeps the handle in spare_ for a later start(). Results,
 * failures to start included, reach the caller only through pump(). There is no lock, so calls on
 * one batch must not overlap.
 */
#include "net/curl_batch.h"

#include "core/ascii_text.h"
#include "net/curl_range.h"
#include "net/transport.h"

#include <curl/curl.h>

#include <unordered_map>
#include <utility>

namespace {

class CurlBatch final : public TransferBatch {
public:
    // Takes ownership of multi. With 6 connections per server, the cache limit below comes to 4 *
    // 6 + 8 = 32.
    CurlBatch(CURLM* multi, const BatchLimits& limits) : multi_(multi) {
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limits.connectionsPerServer);
        curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, limits.streamsPerConnection);
        // Every server's kept connections stay open between transfers.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 4 * limits.connectionsPerServer + 8);
    }

    ~CurlBatch() override {
        // Easy handles leave the multi handle before they are cleaned up, and the multi handle
        // goes last, the order libcurl asks for.
        for (auto& [handle, running] : running_) curl_multi_remove_handle(multi_, handle);
        running_.clear();
        spare_.clear();
        curl_multi_cleanup(multi_);
    }

    // An id must not be started again while its transfer runs: byId_ keeps one handle per id, so
    // end() could no longer reach the first.
    void start(Id id, const FetchRequest& fetch, BatchTransfer transfer) override {
        Easy handle = takeHandle();
        if (!handle) {
            ended_.push_back({id, FetchResult{.error = curlFailure(CURLE_FAILED_INIT)}});
            return;
        }
        // libcurl keeps pointers to target and reason, so they live on the heap, where moving the
        // owner into the map leaves their addresses unchanged.
        auto running = std::make_unique<Running>();
        running->id = id;
        running->target.sink = std::move(transfer.sink);
        CURL* h = handle.get();
        running->headers = setUpRange(h, fetch, running->target);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, running->reason);
        // Waits for a connection that may carry streams rather than open
        // another. Only TLS tells at its handshake whether the server
        // multiplexes: on plain HTTP libcurl waits for the first answer, so
        // a server that held it would hold every transfer behind it.
        if (lowerAscii(fetch.url.substr(0, 8)) == "https://") curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
        running->handle = std::move(handle);
        if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
            ended_.push_back({id, FetchResult{.error = curlFailure(CURLE_FAILED_INIT)}});
            spare_.push_back(std::move(running->handle));
            return;
        }
        byId_[id] = h;
        running_[h] = std::move(running);
    }

    std::vector<Ended> pump(std::chrono::milliseconds wait) override {
        int still = 0;
        curl_multi_perform(multi_, &still);
        collect();
        // Results already queued, say by end() or a failed start(), skip the wait and go out at
        // once.
        if (ended_.empty() && !running_.empty()) {
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            curl_multi_perform(multi_, &still);
            collect();
        }
        return std::exchange(ended_, {});
    }

    void end(Id id) override {
        auto at = byId_.find(id);
        if (at == byId_.end()) return;
        CURL* h = at->second;
        finish(h, CURLE_ABORTED_BY_CALLBACK);
    }

    std::size_t running() const override { return running_.size(); }

private:
    struct Running {
        Id id = 0;
        Easy handle;
        RangeTarget target;
        Slist headers;
        char reason[CURL_ERROR_SIZE] = "";
    };

    // A handle of an ended transfer keeps its buffers; reset, it serves the next.
    Easy takeHandle() {
        if (spare_.empty()) return Easy(curl_easy_init());
        Easy handle = std::move(spare_.back());
        spare_.pop_back();
        curl_easy_reset(handle.get());
        return handle;
    }

    void collect() {
        int left = 0;
        // The handle and the code are copied out as arguments before finish() removes the handle,
        // because libcurl's message does not survive that removal.
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }

    void finish(CURL* h, CURLcode code) {
        auto at = running_.find(h);
        if (at == running_.end()) return;
        std::unique_ptr<Running> running = std::move(at->second);
        running_.erase(at);
        byId_.erase(running->id);
        // Read while the handle still holds its answer; the local running keeps the target and the
        // reason alive after the erase above.
        ended_.push_back({running->id, rangeResult(h, code, running->reason, running->target)});
        curl_multi_remove_handle(multi_, h);
        // The reason buffer dies with running when this function returns, so the spare handle must
        // let go of it.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        spare_.push_back(std::move(running->handle));
    }

    CURLM* multi_;
    std::unordered_map<CURL*, std::unique_ptr<Running>> running_;
    std::unordered_map<Id, CURL*> byId_;
    std::vector<Easy> spare_;
    std::vector<Ended> ended_;
};

}  // namespace

std::unique_ptr<TransferBatch> makeCurlBatch(const BatchLimits& limits) {
    CURLM* multi = curl_multi_init();
    if (!multi) return nullptr;
    return std::make_unique<CurlBatch>(multi, limits);
}
