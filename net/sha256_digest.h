#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 of bytes that arrive in pieces, so a download is digested while it
// is written instead of read whole afterwards.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void add(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits; the digest starts again afterwards.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest of bytes held whole.
std::string sha256Hex(std::string_view bytes);

// The digest of a file's bytes, read in pieces; nothing when it cannot be read.
std::string sha256OfFile(const std::string& path);
