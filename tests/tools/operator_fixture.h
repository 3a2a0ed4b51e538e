#pragma once

#include "platform/unique_fd.h"
#include "tools/operator_server/operator_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

// What came back on a raw connection: the bytes, and how the connection ended
// while we listened.
struct RawReply {
    std::string bytes;
    bool closed = false;  // orderly end of stream
    bool reset = false;   // connection reset by the server

    std::string head() const;
    std::string body() const;  // everything after the blank line
    std::string header(const std::string& name) const;
    int status() const;
};

// A plain TCP client that shows what the server put on the wire, byte for
// byte, which an HTTP client library would hide or refuse.
class RawConnection {
public:
    explicit RawConnection(int port);

    void send(const std::string& text);
    // Reads until the server closes or resets the connection, or until
    // `quiet` passes without a byte once bytes have come, or until `limit`
    // passes in all.
    RawReply read(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = std::chrono::seconds(10));
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

std::string getRequest(const std::string& path, const std::string& extraHeaders = "");
std::string headRequest(const std::string& path);

// A server on a free port, started for each test.
class OperatorServerTest : public ::testing::Test {
protected:
    OperatorServerTest() { server.start(); }

    std::unique_ptr<httplib::Client> client(std::chrono::milliseconds readTimeout = std::chrono::seconds(5)) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        c->set_read_timeout(readTimeout);
        c->set_connection_timeout(std::chrono::seconds(2));
        return c;
    }

    operator_server::OperatorServer server;
};

std::string md5Of(const std::string& bytes);

// Bytes that differ at every position, so a wrong slice shows.
std::string patternBytes(std::size_t size);

// Bytes that no compressor can shrink, the same for the same seed.
std::string noiseBytes(std::size_t size, std::uint64_t seed = 1);
