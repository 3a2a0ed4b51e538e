/*
 * Runs one set of tests over two implementations of the transfer batch, libcurl's against a local
 * server and the fake one, so that both are held to the same behaviour. A test first tells its
 * side what to answer for a path, then starts transfers under ids of its choice and pumps the
 * batch until their results come out. The sinks gather the bytes by id, and the results are stored
 * beside them. Nothing is reported outside a pump, so a test that stops pumping learns of no
 * ending.
 */
#include "net/transport.h"
#include "tests/support/fake_transport.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

using operator_server::Fault;
using Kind = FetchError::Kind;

namespace {

// One server, played by the operator server behind libcurl's batch or by
// the fake transport: the download tests trust the fake as far as both
// keep the batch's contract alike.
class Side {
public:
    virtual ~Side() = default;
    virtual std::unique_ptr<TransferBatch> batch() = 0;
    virtual std::string url(const std::string& path) const = 0;
    virtual void serve(const std::string& path, const std::string& content) = 0;
    virtual void ignoreRanges(const std::string& path) = 0;
    virtual void errorPage(const std::string& path, int status, const std::string& retryAfter) = 0;
    // Answers nothing until the transfer is ended.
    virtual void hang(const std::string& path) = 0;
};

class CurlSide final : public Side {
public:
    CurlSide() {
        server_.start();
        // The server's very first answers, given in parallel, race inside
        // cpp-httplib (ThreadSanitizer sees it): one is asked alone first.
        transport().getText({server_.baseUrl() + "/update/is_update.dat"});
    }
    // Both sides make their batch with empty options, so a difference in behaviour cannot come
    // from the settings.
    std::unique_ptr<TransferBatch> batch() override { return transport().transferBatch({}); }
    std::string url(const std::string& path) const override { return server_.baseUrl() + path; }
    void serve(const std::string& path, const std::string& content) override { server_.setFile(path, content); }
    void ignoreRanges(const std::string& path) override { server_.addFault(path, Fault::ignoreRanges()); }
    void errorPage(const std::string& path, int status, const std::string& retryAfter) override {
        server_.addFault(path, Fault::errorPage(status).retryAfterHeader(retryAfter));
    }
    void hang(const std::string& path) override { server_.addFault(path, Fault::hang()); }

private:
    operator_server::OperatorServer server_;
};

class FakeSide final : public Side {
public:
    FakeSide()
        : fake_([this](const FetchRequest& fetch) {
              // The answer is looked up when a request comes in, so paths set up after
              // construction are found. A path nobody set up is answered with 404, which the
              // missing file case relies on.
              const std::string path = urlPath(fetch.url);
              auto at = answers_.find(path);
              return at == answers_.end() ? statusOnly(404) : at->second(fetch);
          }) {}
    std::unique_ptr<TransferBatch> batch() override { return fake_.transferBatch({}); }
    std::string url(const std::string& path) const override { return "http://127.0.0.1:1" + path; }
    void serve(const std::string& path, const std::string& content) override {
        answers_[path] = [content](const FetchRequest& fetch) { return servedFrom(content, fetch); };
    }
    void ignoreRanges(const std::string& path) override {
        // This wraps the answer already stored, so serve must come first for the path. Otherwise
        // an empty function would be wrapped, and calling it throws.
        auto served = answers_[path];
        answers_[path] = [served](const FetchRequest& fetch) {
            FetchRequest whole = fetch;
            // With the range cleared, the stored answer sees a request for the whole file and
            // gives all of it, as a server without range support would.
            whole.range.clear();
            return served(whole);
        };
    }
    void errorPage(const std::string& path, int status, const std::string& retryAfter) override {
        answers_[path] = [status, retryAfter](const FetchRequest&) {
            // The text must begin with a number, as std::stoi throws on anything else, an empty
            // string included.
            FakeAnswer page = statusOnly(status, std::chrono::seconds(std::stoi(retryAfter)));
            // The page has a body so that a test can tell whether any of it was handed to the
            // sink.
            page.body = "<html>busy</html>";
            return page;
        };
    }
    void hang(const std::string& path) override {
        answers_[path] = [](const FetchRequest&) { return FakeAnswer{.status = 0, .holdOpen = true}; };
    }

private:
    // Declared before the fake transport, whose callback reads this map, so the map is built first
    // and destroyed last.
    std::map<std::string, std::function<FakeAnswer(const FetchRequest&)>> answers_;
    FakeTransport fake_;
};

struct Transfer {
    std::string bytes;
    // Empty until a pump reports the transfer ended, which is how a running transfer is told from
    // a finished one.
    std::optional<FetchResult> result;
};

struct TransferBatchContract : testing::TestWithParam<const char*> {
    std::unique_ptr<Side> side;
    // Declared after the side, so the batch is destroyed before the side that made it.
    std::unique_ptr<TransferBatch> batch;
    std::map<TransferBatch::Id, Transfer> transfers;

    void SetUp() override {
        if (std::string(GetParam()) == "curl")
            side = std::make_unique<CurlSide>();
        else
            side = std::make_unique<FakeSide>();
    }

    void start(TransferBatch::Id id, const std::string& path, const std::string& range,
               std::size_t refuseAfter = SIZE_MAX) {
        // The batch is made at the first start and shared by all later ones, so the transfers of a
        // test run side by side in it.
        if (!batch) batch = side->batch();
        ASSERT_TRUE(batch);
        batch->start(id, {.url = side->url(path), .range = range},
                     {.sink = [this, id, refuseAfter](const char* data, std::size_t size) -> std::size_t {
                         std::string& bytes = transfers[id].bytes;
                         // The block that would pass the limit is refused whole, so the stored
                         // bytes never exceed it. Returning 0 for a block that is not empty is
                         // what tells the batch to end the transfer. The default limit of SIZE_MAX
                         // refuses nothing.
                         if (bytes.size() + size > refuseAfter) return 0;
                         bytes.append(data, size);
                         return size;
                     }});
    }

    // Pumps until the transfer has been reported ended; false when it never is.
    bool endOf(TransferBatch::Id id) {
        // 600 pumps of up to 50 ms each give a transfer about 30 seconds. Results for other ids
        // that turn up meanwhile are stored too, as a batch reports each ending once; a later call
        // for such an id returns without pumping.
        for (int pumps = 0; pumps < 600 && !transfers[id].result; ++pumps)
            for (auto& [ended, result] : batch->pump(std::chrono::milliseconds(50))) transfers[ended].result = result;
        return transfers[id].result.has_value();
    }
};

const std::string kFile = [] {
    std::string bytes(100000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
    // is 1793 modulo 256, which is 1. A block stored at the wrong offset therefore shows up in the
    // comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}();

}  // namespace

// Only an answer that carries what was asked reaches the sink; any other
// ends as Status, with its status, length and Retry-After, before a byte of
// its body is handed on.
TEST_P(TransferBatchContract, OnlyTheAnswerAskedForReachesTheSink) {
    side->serve("/a.bin", kFile);
    side->serve("/whole.bin", kFile);
    side->ignoreRanges("/whole.bin");
    side->errorPage("/busy.bin", 503, "7");
    // Ranges include both ends, so 1000-40999 is 40000 bytes. The length expected is that of the
    // whole file, 100000, even when a part was asked for, and it stays empty for the error
    // answers. A 200 to a range request counts as a Status error, because its bytes would start at
    // the wrong place.
    struct Case {
        const char* name;
        std::string path, range;
        long status;
        std::optional<Kind> error;
        std::string bytes;
        std::optional<std::uint64_t> length;
        std::optional<std::chrono::seconds> retryAfter;
    } cases[] = {
        {"a range", "/a.bin", "1000-40999", 206, {}, kFile.substr(1000, 40000), kFile.size(), {}},
        {"the whole file", "/a.bin", "", 200, {}, kFile, kFile.size(), {}},
        {"a range answered whole", "/whole.bin", "0-99", 200, Kind::Status, "", kFile.size(), {}},
        {"a busy server", "/busy.bin", "0-99", 503, Kind::Status, "", {}, std::chrono::seconds(7)},
        {"a missing file", "/missing.bin", "0-99", 404, Kind::Status, "", {}, {}},
    };
    TransferBatch::Id id = 0;
    // All the transfers are started before any is waited for, so their answers may arrive in any
    // order; the ids, counted from 1, match them to their cases.
    for (const auto& c : cases) start(++id, c.path, c.range);
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(endOf(++id));
        const FetchResult& result = *transfers[id].result;
        EXPECT_EQ(result.status, c.status);
        if (c.error)
            EXPECT_TRUE(result.failedWith(*c.error)) << result.reason();
        else
            EXPECT_TRUE(result.ok()) << result.reason();
        EXPECT_EQ(transfers[id].bytes, c.bytes);
        EXPECT_EQ(result.length, c.length);
        EXPECT_EQ(result.retryAfter, c.retryAfter);
    }
    EXPECT_EQ(batch->running(), 0U);
}

// A transfer the caller ends is reported Cancelled at the next pump.
TEST_P(TransferBatchContract, AnEndedTransferIsReportedCancelledAtTheNextPump) {
    side->hang("/held.bin");
    start(1, "/held.bin", "0-99");
    EXPECT_TRUE(batch->pump(std::chrono::milliseconds(0)).empty());
    EXPECT_EQ(batch->running(), 1U);
    batch->end(1);
    // The 30 seconds are the longest the pump may wait. The cancelled transfer has to come out of
    // this one call, with no second pump to help.
    const auto ended = batch->pump(std::chrono::seconds(30));
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0].id, 1U);
    EXPECT_TRUE(ended[0].result.failedWith(Kind::Cancelled));
    EXPECT_EQ(batch->running(), 0U);
}

// A server holding one answer holds no other transfer to it: the others
// are answered, and the pump returns for each while the held one runs on.
TEST_P(TransferBatchContract, AHeldAnswerHoldsNoOtherTransferToItsServer) {
    side->hang("/held.bin");
    side->serve("/a.bin", kFile);
    start(1, "/held.bin", "0-99");
    start(2, "/a.bin", "0-99");
    start(3, "/a.bin", "100-199");
    ASSERT_TRUE(endOf(2));
    ASSERT_TRUE(endOf(3));
    EXPECT_EQ(transfers[3].bytes, kFile.substr(100, 100));
    // The first transfer has to be unfinished here, or the two answers above would prove nothing
    // about a held one.
    EXPECT_FALSE(transfers[1].result);
    EXPECT_EQ(batch->running(), 1U);
    batch->end(1);
    EXPECT_TRUE(endOf(1));
}

// A sink that takes less than it was given ends its transfer alone.
TEST_P(TransferBatchContract, ASinkThatRefusesEndsItsTransfer) {
    side->serve("/a.bin", kFile);
    // The file has 100000 bytes, so a limit of 50000 is sure to be passed on the way.
    start(1, "/a.bin", "", 50000);
    start(2, "/a.bin", "0-9999");
    ASSERT_TRUE(endOf(1));
    ASSERT_TRUE(endOf(2));
    EXPECT_TRUE(transfers[1].result->failedWith(Kind::SinkRefused));
    // How much was taken before the refusal depends on the block sizes, so just the upper bound is
    // checked.
    EXPECT_LE(transfers[1].bytes.size(), 50000U);
    EXPECT_TRUE(transfers[2].result->ok());
    EXPECT_EQ(transfers[2].bytes, kFile.substr(0, 10000));
}

// The suite has no prefix, and the parameter itself names each run, so a failure shows which side
// broke the contract.
INSTANTIATE_TEST_SUITE_P(, TransferBatchContract, testing::Values("curl", "fake"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
