/*
 * Speaks HTTP over a bare socket for the tests, and makes the request texts and file contents they
 * use. A RawConnection connects when it is built, send() writes a request as given, and read()
 * gathers whatever comes back into a RawReply with the way the connection ended. RawReply does no
 * real parsing: its methods search the bytes when asked, so they also work on answers that are cut
 * short. The byte makers are deterministic, so expected contents can be computed again.
 */
#include "tests/tools/operator_fixture.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// Without a blank line find gives npos, and the whole text counts as the head.
std::string RawReply::head() const { return bytes.substr(0, bytes.find("\r\n\r\n")); }

std::string RawReply::body() const {
    auto end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

std::string RawReply::header(const std::string& name) const {
    std::string text = head();
    // The leading line end ties the match to the start of a header line. The name is compared case
    // by case, so it must be spelled as the server sends it.
    std::string key = "\r\n" + name + ": ";
    auto at = text.find(key);
    if (at == std::string::npos) return {};
    auto start = at + key.size();
    // The last header has no line end after it, since head() cuts that off; the huge count that
    // results is clipped to the end of the text.
    return text.substr(start, text.find("\r\n", start) - start);
}

int RawReply::status() const {
    // "HTTP/1.1 206 ..."
    return bytes.size() > 12 ? std::stoi(bytes.substr(9, 3)) : 0;
}

RawConnection::RawConnection(int port) {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd_ || ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
}

void RawConnection::send(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process. A partial write counts as failed too.
    if (::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("send failed");
}

RawReply RawConnection::read(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    RawReply reply;
    auto end = Clock::now() + limit;
    char buffer[65536];
    while (Clock::now() < end) {
        // The first byte may take as long as a busy machine needs; only a
        // pause after it counts as the server having gone quiet.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        auto wait = reply.bytes.empty() ? left : std::min(quiet, left);
        pollfd p{fd_.get(), POLLIN, 0};
        // The time left can drop below zero after the loop's check, and poll takes a negative
        // timeout as waiting for ever.
        int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (r == 0 && (!reply.bytes.empty() || Clock::now() >= end)) break;
        if (r == 0) continue;
        ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            reply.closed = true;
            break;
        } else {
            // Another error leaves both flags false, so it does not pass for a reset.
            reply.reset = errno == ECONNRESET;
            break;
        }
    }
    return reply;
}

std::string getRequest(const std::string& path, const std::string& extraHeaders) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

std::string headRequest(const std::string& path) { return "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

std::string md5Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the later rounds. Byte 0 is 0, and byte
    // 256 is 1792 + 1, which is 1 in the low eight bits.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

std::string noiseBytes(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    // A state of zero would stay zero through the shifts below; the + 1 keeps seed 0 from starting
    // there.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<char>(x >> 56);
    }
    return bytes;
}
