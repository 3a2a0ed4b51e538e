#pragma once

#include "platform/unique_fd.h"
#include "tools/operator_server/operator_server.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The HTTP side of the operator server. The HTTP library reads requests; the
// answers are written here byte by byte, because the faults are about exactly
// what goes on the wire.
namespace operator_server {

struct HttpRequest {
    std::string method;
    std::string path;             // decoded
    std::string query;            // raw
    std::string range;            // Range header
    std::string ifNoneMatch;      // If-None-Match header
    std::string ifModifiedSince;  // If-Modified-Since header
    std::string body;
    bool wantsClose = false;
    std::uint64_t connection = 0;  // the accepted connection's number, from 1
};

// The bytes of an answer: held in memory, or read from a file while they
// are sent, so a file of any size is served without being held whole.
class Body {
public:
    virtual ~Body() = default;
    virtual std::uint64_t size() const = 0;
    // Hands the bytes from offset on, length of them, to take in pieces of
    // at most `piece` bytes, until take returns false. False when the bytes
    // could not all be read or take refused one.
    virtual bool forEach(std::uint64_t offset, std::uint64_t length, std::size_t piece,
                         const std::function<bool(const char*, std::size_t)>& take) const = 0;
};

std::shared_ptr<const Body> bytesBody(std::shared_ptr<const std::string> bytes);
// The file as it is when opened: its size is taken now, its bytes when sent.
std::shared_ptr<const Body> fileBody(UniqueFd file, std::uint64_t size);

struct Reply {
    int status = 200;
    std::string contentType = "text/plain";
    std::shared_ptr<const Body> body;
    bool rangeable = false;  // static files answer byte ranges
    // Validators of the body; a request that names them is answered 304
    // without it. Empty: not sent.
    std::string etag;
    std::string lastModified;
};

// An answer ready to go on the wire.
struct Answer {
    int status = 0;  // 0: nothing is sent
    std::string head;
    std::shared_ptr<const Body> body;
    std::uint64_t offset = 0;  // the slice of body that follows the head
    std::uint64_t length = 0;
    bool closeAfter = false;
};

// Applies validators, byte ranges, HEAD and the fault's changes to what is
// announced.
Answer prepareAnswer(const HttpRequest& request, const Reply& reply, const Fault* fault);

class Connection {
public:
    virtual ~Connection() = default;
    // Sends the answer and plays the fault's part on the wire (stall, reset,
    // pacing). Returns when the answer is out or the fault is over.
    virtual void send(const Answer& answer, const Fault* fault) = 0;
};

class WireServer {
public:
    using Handler = std::function<void(const HttpRequest&, Connection&)>;

    explicit WireServer(Handler handler);
    ~WireServer();
    WireServer(const WireServer&) = delete;
    WireServer& operator=(const WireServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks one) and returns the port.
    int start(int port);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace operator_server
