/*
 * Serves HTTP on the loopback address with control over each byte of an answer, so that faults can
 * be played on the wire. httplib accepts sockets and parses requests, while Impl::Http runs its
 * own loop per socket around a SocketConnection, which the request handler finds through a
 * thread-local pointer. prepareAnswer settles the head and the slice of the body, and
 * SocketConnection::send writes them out along with a fault's stall, reset or pacing. One stopping
 * flag is polled in the waits, and stop() also shuts down every tracked socket to wake calls that
 * block.
 */
#include "tools/operator_server/wire.h"

#include "platform/unique_fd.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace operator_server {

namespace {

using Clock = std::chrono::steady_clock;

// Every wait is cut into slices this long so that stop() is seen at once.
constexpr int kSliceMs = 20;
// Bounds one wait for more bytes of a request, not the whole request. kKeepAlive bounds the wait
// for a request to begin, the first on a connection included.
constexpr auto kReadTimeout = std::chrono::seconds(5);
constexpr auto kKeepAlive = std::chrono::seconds(5);
// Enough threads for ten parallel downloads plus stalled connections.
constexpr std::size_t kServingThreads = 64;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            // Any other code still gets a non-empty phrase, so the status line and the error page
            // keep their shape.
            return "Status";
    }
}

// An inclusive range, so its length is last - first + 1. While satisfiable is false the two
// positions mean nothing and the answer is a 416.
struct ByteRange {
    bool satisfiable = false;
    std::size_t first = 0;
    std::size_t last = 0;
};

// Accepts plain digits only, without sign or space. Eighteen digits stay below 10^18, which a
// 64-bit size_t holds, so the sum cannot overflow. On a bad character value is left half built, so
// callers use it only after true.
bool parseNumber(std::string_view text, std::size_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

// One range of "bytes=A-B", "bytes=A-" or "bytes=-N". nullopt means the
// header is to be ignored (malformed, or several ranges), as HTTP allows.
std::optional<ByteRange> parseRange(std::string_view header, std::size_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    std::string_view value = header.substr(kUnit.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view from = value.substr(0, dash), to = value.substr(dash + 1);

    ByteRange range;
    // The suffix form asks for the last N bytes. With size 100, "bytes=-30" gives 70 to 99, and
    // "bytes=-500" is cut to the whole body, 0 to 99.
    if (from.empty()) {
        std::size_t suffix = 0;
        if (!parseNumber(to, suffix)) return std::nullopt;
        // Nothing can be taken from an empty body or with a suffix of 0, and size - 1 below would
        // wrap for size 0. The default range reports this as not satisfiable.
        if (suffix == 0 || size == 0) return range;
        range.first = size - std::min(suffix, size);
        range.last = size - 1;
        range.satisfiable = true;
        return range;
    }
    // An open end keeps the maximum here and is cut to the last byte below.
    std::size_t first = 0, last = std::numeric_limits<std::size_t>::max();
    if (!parseNumber(from, first)) return std::nullopt;
    if (!to.empty() && (!parseNumber(to, last) || last < first)) return std::nullopt;
    // With size 100, "bytes=100-" starts past the end and is not satisfiable, while "bytes=90-200"
    // becomes 90 to 99. The check also rules out size 0 before size - 1 is computed.
    if (first >= size) return range;
    range.first = first;
    range.last = std::min(last, size - 1);
    range.satisfiable = true;
    return range;
}

std::shared_ptr<const Body> errorPageBody(int status) {
    std::string title = std::to_string(status) + " " + reasonPhrase(status);
    return bytesBody(std::make_shared<const std::string>("<html><head><title>" + title + "</title></head><body><h1>" +
                                                         title + "</h1></body></html>\n"));
}

// Shares ownership of the string, so the bytes live as long as some answer still refers to them.
// Pieces point straight into it without a copy.
class BytesBody final : public Body {
public:
    explicit BytesBody(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_->size(); }
    bool forEach(std::uint64_t offset, std::uint64_t length, std::size_t piece,
                 const std::function<bool(const char*, std::size_t)>& take) const override {
        // Written as a subtraction because offset + length could wrap; the first test makes sure
        // that size - offset does not.
        if (offset > bytes_->size() || length > bytes_->size() - offset) return false;
        const char* data = bytes_->data() + offset;
        while (length > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece));
            if (!take(data, n)) return false;
            data += n;
            length -= n;
        }
        return true;
    }

private:
    std::shared_ptr<const std::string> bytes_;
};

// Owns the descriptor and reports the size given at construction, even if the file changes later.
// Reads happen only in forEach.
class FileBody final : public Body {
public:
    FileBody(UniqueFd file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool forEach(std::uint64_t offset, std::uint64_t length, std::size_t piece,
                 const std::function<bool(const char*, std::size_t)>& take) const override {
        // The buffer is no larger than the slice needs, and at least one byte, so that a piece of
        // 0 cannot make the loop ask for nothing.
        std::vector<char> buffer(
            std::min<std::uint64_t>(std::max<std::size_t>(piece, 1), std::max<std::uint64_t>(length, 1)));
        while (length > 0) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
            // pread takes its own offset and leaves the file position alone, so several sends can
            // read through the same const body at once.
            ssize_t n = ::pread(file_.get(), buffer.data(), want, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            // A file cut short meanwhile ends the answer early.
            if (n <= 0) return false;
            if (!take(buffer.data(), static_cast<std::size_t>(n))) return false;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    UniqueFd file_;
    std::uint64_t size_;
};

// Waits until fd is ready for events, in slices, giving up at the deadline or
// when the server stops. Returns the poll events seen, 0 when none.
short waitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        // The poll comes before the deadline test, so a descriptor that is already ready is
        // reported even when the deadline has passed.
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, kSliceMs);
        if (r > 0) return p.revents;
        // A failed poll is reported as an error event, so that read() goes on to recv and returns
        // what that says.
        if (r < 0 && errno != EINTR) return POLLERR;
        if (Clock::now() >= deadline) return 0;
    }
    return 0;
}

// Loops because send may accept only part of the data. It relies on a blocking socket, since any
// error but EINTR ends the attempt. MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, std::size_t size, const std::atomic<bool>& stopping) {
    while (size > 0) {
        if (stopping.load()) return false;
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// One accepted socket. httplib reads requests through it as a Stream; our
// handler writes the answers through it as a Connection, after which anything
// httplib still wants to write for that request is dropped.
class SocketConnection final : public httplib::Stream, public Connection {
public:
    SocketConnection(int fd, std::uint64_t serial, const std::atomic<bool>& stopping)
        : fd_(fd), serial_(serial), stopping_(stopping) {}
    std::uint64_t serial() const { return serial_; }

    // httplib::Stream
    bool is_readable() const override {
        // Buffered bytes are checked first: they have left the socket already, so poll would not
        // report them.
        return pending() > 0 || (waitFor(fd_, POLLIN, Clock::now() + kReadTimeout, stopping_) & POLLIN) != 0;
    }
    bool is_writable() const override { return !stopping_.load(); }
    // Serves from the buffer and refills it only when empty, so one call may return less than
    // size. Returns -1 on timeout or stop, and 0 once the client has closed its side.
    ssize_t read(char* ptr, size_t size) override {
        if (pending() == 0) {
            short events = waitFor(fd_, POLLIN, Clock::now() + kReadTimeout, stopping_);
            // Hang-up and error events pass through as well, so that recv tells the end of the
            // stream from a failure.
            if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return -1;
            ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        std::size_t n = std::min(size, pending());
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        // Claims success without sending, so that httplib takes its own response as written while
        // the client sees only what send() put out.
        if (answered_) return static_cast<ssize_t>(size);
        return sendAll(fd_, ptr, size, stopping_) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

    // Connection
    void send(const Answer& answer, const Fault* fault) override;

    // Keep-alive: true when the next request has begun to arrive.
    bool waitForRequest() {
        // A client may send its next request along with the previous one. Those bytes sit in the
        // buffer already, and waiting on the socket could time out on them.
        if (pending() > 0) return true;
        return (waitFor(fd_, POLLIN, Clock::now() + kKeepAlive, stopping_) & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    // Must run between two requests on one connection, or httplib's own writes for the next one
    // would still be dropped.
    void nextRequest() { answered_ = false; }
    bool mustClose() const { return closeAfter_; }
    bool resetting() const { return reset_; }

private:
    std::size_t pending() const { return end_ - begin_; }
    void address(bool remote, std::string& ip, int& port) const;
    void hold();
    void sendPaced(const Body& body, std::uint64_t offset, std::uint64_t length, std::uint64_t bytesPerSecond);
    bool sendBody(const Body& body, std::uint64_t offset, std::uint64_t length);
    void resetAfterDrain();

    int fd_;
    std::uint64_t serial_;
    // Refers to the flag in WireServer::Impl, which must outlive the connection.
    const std::atomic<bool>& stopping_;
    char buffer_[4096];
    // Bytes received but not yet handed to httplib lie in buffer_ from begin_ up to, not
    // including, end_.
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Set as soon as send() is entered, even if nothing goes out, as with Hang.
    bool answered_ = false;
    // Once true it stays true: after a cut or unbounded answer the client could not tell where a
    // next one begins.
    bool closeAfter_ = false;
    // Tells the socket loop to leave out the shutdown before closing.
    bool reset_ = false;
};

// Handles IPv4 only, which fits a server that binds to 127.0.0.1. If the lookup fails, ip is empty
// and port is -1.
void SocketConnection::address(bool remote, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    int r = remote ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length)
                   : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    char text[INET_ADDRSTRLEN] = "";
    if (r == 0) ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = r == 0 ? ntohs(addr.sin_port) : -1;
}

// Sends nothing until the client closes its side or the server stops.
void SocketConnection::hold() {
    char scratch[4096];
    while (!stopping_.load()) {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        int r = ::poll(&p, 1, kSliceMs);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return;
        // Whatever the client sends meanwhile is dropped: this connection ends here.
        if (::recv(fd_, scratch, sizeof scratch, 0) <= 0) return;
    }
}

// Spreads the body over time in chunks of about a fiftieth of a second. At 100000 bytes per second
// a chunk is 2000 bytes, due 20 ms apart; at 10 per second the clamp gives single bytes, 100 ms
// apart.
void SocketConnection::sendPaced(const Body& body, std::uint64_t offset, std::uint64_t length,
                                 std::uint64_t bytesPerSecond) {
    if (bytesPerSecond == 0) {
        hold();
        return;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(bytesPerSecond / 50, 1, 65536));
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    body.forEach(offset, length, chunk, [&](const char* data, std::size_t n) {
        if (stopping_.load() || !sendAll(fd_, data, n, stopping_)) return false;
        sent += n;
        // The due time is counted from the start and the total sent, not from the last chunk, so
        // late wake-ups do not add up and slow the average rate.
        auto due = start + std::chrono::microseconds(sent * 1000000ull / bytesPerSecond);
        while (!stopping_.load() && Clock::now() < due)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(kSliceMs)));
        return true;
    });
}

// Lets what was sent reach the client, then makes the close a reset.
void SocketConnection::resetAfterDrain() {
    // Waits at most 200 times 5 ms, about a second, for the send queue to empty. An abortive close
    // discards what is still queued, and the client would then miss bytes it was meant to get
    // before the reset.
    for (int i = 0; i < 200 && !stopping_.load(); ++i) {
        int unsent = 0;
        if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Linger switched on with a time of zero makes close() send a reset instead of the normal end
    // of stream.
    linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    reset_ = true;
}

// Plays only the faults that concern sending. The others, such as WrongLength or Redirect, are
// already worked into the answer by prepareAnswer and take the plain path at the end.
void SocketConnection::send(const Answer& answer, const Fault* fault) {
    answered_ = true;
    closeAfter_ = closeAfter_ || answer.closeAfter;
    // ErrorPage is just a filler when there is no fault; each test below checks the pointer too.
    const FaultKind kind = fault ? fault->kind : FaultKind::ErrorPage;
    if (fault && kind == FaultKind::Hang) {
        closeAfter_ = true;
        hold();
        return;
    }
    if (!sendAll(fd_, answer.head.data(), answer.head.size(), stopping_)) {
        closeAfter_ = true;
        return;
    }
    // Stands in for a missing body, with offset and length forced to 0, so that the code below
    // needs no null checks.
    static const BytesBody kEmpty{std::make_shared<const std::string>()};
    const Body& body = answer.body ? *answer.body : kEmpty;
    const std::uint64_t offset = answer.body ? answer.offset : 0;
    const std::uint64_t length = answer.body ? answer.length : 0;

    if (fault && (kind == FaultKind::Stall || kind == FaultKind::Reset)) {
        closeAfter_ = true;
        // The head has announced the full length, but at most fault->bytes of the body follow.
        // With bytes 1000 and a length of 400, all 400 go out before the stall or reset.
        if (!sendBody(body, offset, std::min<std::uint64_t>(fault->bytes, length))) return;
        if (kind == FaultKind::Stall)
            hold();
        else
            resetAfterDrain();
        return;
    }
    if (fault && kind == FaultKind::RateLimit) {
        sendPaced(body, offset, length, fault->bytesPerSecond);
        if (stopping_.load()) closeAfter_ = true;
        return;
    }
    if (fault && kind == FaultKind::Endless) {
        // Repeats the same slice until a send fails or the server stops. An empty slice, as for
        // HEAD, must not enter the loop, since sendBody would succeed at once each time and spin.
        while (length > 0 && !stopping_.load() && sendBody(body, offset, length)) {
        }
        return;
    }
    // After a short body the client would take the next answer's head for the missing bytes, so
    // the connection cannot be reused.
    if (!sendBody(body, offset, length)) closeAfter_ = true;
}

bool SocketConnection::sendBody(const Body& body, std::uint64_t offset, std::uint64_t length) {
    return body.forEach(offset, length, 256 * 1024,
                        [this](const char* data, std::size_t n) { return sendAll(fd_, data, n, stopping_); });
}

}  // namespace

std::shared_ptr<const Body> bytesBody(std::shared_ptr<const std::string> bytes) {
    return std::make_shared<const BytesBody>(std::move(bytes));
}

std::shared_ptr<const Body> fileBody(UniqueFd file, std::uint64_t size) {
    return std::make_shared<const FileBody>(std::move(file), size);
}

namespace {

// As nginx judges it: the ETag when one is asked about, otherwise the exact
// Last-Modified text.
bool stillHeld(const HttpRequest& request, const Reply& reply) {
    if (!request.ifNoneMatch.empty()) return !reply.etag.empty() && request.ifNoneMatch == reply.etag;
    return !request.ifModifiedSince.empty() && request.ifModifiedSince == reply.lastModified;
}

}  // namespace

// Builds the answer in a fixed order: the fault's replacement page, then the validators, then the
// range, then the head. Each step may change status, body or length for the next, and a 304 or an
// error page clears rangeable so that no range is cut from it.
Answer prepareAnswer(const HttpRequest& request, const Reply& reply, const Fault* fault) {
    Answer answer;
    if (fault && fault->kind == FaultKind::Hang) {
        // The default answer has status 0 and an empty head; send() waits without writing
        // anything.
        answer.closeAfter = true;
        return answer;
    }

    int status = reply.status;
    std::string contentType = reply.contentType;
    std::shared_ptr<const Body> body = reply.body ? reply.body : bytesBody(std::make_shared<const std::string>());
    bool rangeable = reply.rangeable;
    const bool redirect = fault && fault->kind == FaultKind::Redirect;
    if (fault && (fault->kind == FaultKind::ErrorPage || redirect)) {
        status = fault->status;
        contentType = "text/html";
        body = errorPageBody(fault->status);
        rangeable = false;
    }

    // Settled before the status can turn into 304 or 206, so those answers carry the ETag and
    // Last-Modified as well, while replaced pages do not.
    const bool validated = status == 200 && !redirect && !(fault && fault->kind == FaultKind::ErrorPage);
    if (validated && stillHeld(request, reply)) {
        status = 304;
        body = bytesBody(std::make_shared<const std::string>());
        rangeable = false;
    }

    std::uint64_t offset = 0, length = body->size();
    std::string contentRange;
    bool ignoreRanges = fault && fault->kind == FaultKind::IgnoreRanges;
    if (rangeable && status == 200 && !request.range.empty() && !ignoreRanges) {
        // A header that parseRange ignores leaves the full 200 answer in place.
        if (auto range = parseRange(request.range, body->size())) {
            if (range->satisfiable) {
                status = 206;
                offset = range->first;
                // For size 100 and "bytes=90-200" this gives offset 90, length 10 and "bytes
                // 90-99/100". A WrongTotal delta of 5 changes only the announced total, to 105.
                length = range->last - range->first + 1;
                std::int64_t total = static_cast<std::int64_t>(body->size());
                if (fault && fault->kind == FaultKind::WrongTotal)
                    total = std::max<std::int64_t>(0, total + fault->delta);
                contentRange = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                               std::to_string(total);
            } else {
                status = 416;
                // The body stays attached, but a length of 0 keeps its bytes off the wire and
                // gives Content-Length: 0.
                length = 0;
                contentRange = "bytes */" + std::to_string(body->size());
            }
        }
    }

    // Only the announced number is altered, while length stays what is really sent. With a length
    // of 3 and a delta of -5 the head says 0 and 3 bytes still follow.
    std::uint64_t announced = length;
    if (fault && fault->kind == FaultKind::WrongLength) {
        std::int64_t wrong = static_cast<std::int64_t>(length) + fault->delta;
        announced = wrong < 0 ? 0 : static_cast<std::uint64_t>(wrong);
        // The client cannot tell where this answer ends, so nothing may follow it.
        answer.closeAfter = true;
    }
    // Without a length the answer ends only when the connection does.
    const bool endless = fault && fault->kind == FaultKind::Endless;
    if (request.wantsClose || endless) answer.closeAfter = true;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    if (!endless) head += "Content-Length: " + std::to_string(announced) + "\r\n";
    if (!contentRange.empty()) head += "Content-Range: " + contentRange + "\r\n";
    if (validated && !reply.etag.empty()) head += "ETag: " + reply.etag + "\r\n";
    if (validated && !reply.lastModified.empty()) head += "Last-Modified: " + reply.lastModified + "\r\n";
    if (redirect) head += "Location: " + fault->location + "\r\n";
    if (fault && fault->kind == FaultKind::ErrorPage && !fault->retryAfter.empty())
        head += "Retry-After: " + fault->retryAfter + "\r\n";
    if (rangeable && !ignoreRanges) head += "Accept-Ranges: bytes\r\n";
    // closeAfter must be final by this point, because the header and the later close have to
    // agree.
    head += answer.closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";

    answer.status = status;
    answer.head = std::move(head);
    answer.body = std::move(body);
    answer.offset = offset;
    // HEAD gets the same head as GET, with the length it would have had, but no body bytes.
    answer.length = request.method == "HEAD" ? 0 : length;
    return answer;
}

namespace {

// Links httplib's callback to the socket being served. The callback runs inside process_request on
// the same thread, so each worker sees its own connection.
thread_local SocketConnection* currentConnection = nullptr;

}  // namespace

struct WireServer::Impl {
    // httplib's own connection loop waits seconds for idle clients and cannot
    // be interrupted; this one keeps track of every socket so stop() can end
    // them all at once.
    class Http final : public httplib::Server {
    public:
        explicit Http(Impl& owner) : owner_(owner) {}

    private:
        bool process_and_close_socket(socket_t sock) override {
            UniqueFd owned(sock);  // closed last, on every way out
            // Refused once stopping is set. The socket is then just closed by its owner.
            if (!owner_.track(sock)) return false;
            int flags = ::fcntl(sock, F_GETFL);
            // sendAll treats EAGAIN as a failure, so the socket has to block.
            if (flags >= 0) ::fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
            int yes = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

            bool ok = true;
            {
                SocketConnection connection(sock, ++owner_.accepted, owner_.stopping);
                while (!owner_.stopping.load() && connection.waitForRequest()) {
                    bool closed = false;
                    currentConnection = &connection;
                    // Reads one request and runs the handler, which answers through
                    // currentConnection. Passing false leaves keep-alive open; closed comes back
                    // true when httplib wants the connection ended.
                    ok = process_request(connection, false, closed, nullptr);
                    currentConnection = nullptr;
                    if (!ok || closed || connection.mustClose()) break;
                    connection.nextRequest();
                }
                // Must happen before the descriptor is closed: the number may be reused at once,
                // and stop() would then shut down a socket that is not this one.
                owner_.untrack(sock);
                // A reset must not be preceded by an orderly shutdown.
                if (!connection.resetting()) ::shutdown(sock, SHUT_RDWR);
            }
            return ok;
        }

        Impl& owner_;
    };

    explicit Impl(Handler h) : handler(std::move(h)), http(*this) {}

    bool track(int fd) {
        std::lock_guard<std::mutex> lock(mutex);
        // Tested under the lock stop() holds while it sets the flag and walks the set, so a socket
        // is either in the set and shut down, or turned away here.
        if (stopping.load()) return false;
        sockets.insert(fd);
        return true;
    }
    void untrack(int fd) {
        std::lock_guard<std::mutex> lock(mutex);
        sockets.erase(fd);
    }

    Handler handler;
    // Goes one way only: nothing clears it, so a stopped server cannot serve again.
    std::atomic<bool> stopping{false};
    std::atomic<bool> listenEnded{false};
    std::atomic<std::uint64_t> accepted{0};
    std::mutex mutex;
    std::set<int> sockets;
    // Declared after the state its workers use, so that it is destroyed before it.
    Http http;
    std::thread thread;
};

WireServer::WireServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {
    auto& http = impl_->http;
    http.new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
    // Plain SO_REUSEADDR: httplib's default SO_REUSEPORT would let a second
    // server share a fixed port silently.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Translates httplib's request into an HttpRequest and leaves the Response untouched, since
    // the handler answers through the connection. Headers that are absent become empty strings.
    auto serve = [this](const httplib::Request& req, httplib::Response&) {
        SocketConnection* connection = currentConnection;
        if (!connection) return;
        HttpRequest request;
        request.method = req.method;
        request.path = req.path;
        // The query is cut from the raw target, so it keeps its percent escapes.
        auto question = req.target.find('?');
        if (question != std::string::npos) request.query = req.target.substr(question + 1);
        request.range = req.get_header_value("Range");
        request.ifNoneMatch = req.get_header_value("If-None-Match");
        request.ifModifiedSince = req.get_header_value("If-Modified-Since");
        request.body = req.body;
        request.wantsClose = req.get_header_value("Connection") == "close" || req.version == "HTTP/1.0";
        request.connection = connection->serial();
        impl_->handler(request, *connection);
    };
    // The pattern matches every path, and httplib sends HEAD requests through the Get handlers
    // too.
    http.Get(".*", serve);
    http.Post(".*", serve);
}

WireServer::~WireServer() { stop(); }

// Binds on the calling thread, so a taken port is reported as an exception here, and then runs the
// accept loop on its own thread.
int WireServer::start(int port) {
    auto& http = impl_->http;
    int bound = -1;
    if (port == 0)
        bound = http.bind_to_any_port("127.0.0.1");
    else if (http.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    impl_->thread = std::thread([this] {
        impl_->http.listen_after_bind();
        // Ends the wait below if the loop returns before it was ever seen running.
        impl_->listenEnded = true;
    });
    // stop() before the loop runs would be lost, so wait for it.
    while (!http.is_running() && !impl_->listenEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void WireServer::stop() {
    // Makes a second call, or one without a successful start(), do nothing; the destructor relies
    // on this.
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        // Wakes workers blocked in send or recv. The descriptors are only shut down here, because
        // each still belongs to its worker, which closes it.
        for (int fd : impl_->sockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->http.stop();
    // Waits for the accept loop and its workers to finish, so the handler must not call stop()
    // itself.
    impl_->thread.join();
}

}  // namespace operator_server
