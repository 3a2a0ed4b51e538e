/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor leaves the context ready for
 * add(), and finishHex() initialises it again; the two free functions each run that cycle once on
 * a local digest.
 */
#include "net/sha256_digest.h"

#include <fstream>
#include <new>
#include <openssl/evp.h>

struct Sha256Digest::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Digest::Sha256Digest() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

// Defaulted here, where Context is complete, because unique_ptr cannot delete an incomplete type.
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::add(const void* data, std::size_t size) { EVP_DigestUpdate(context_->md.get(), data, size); }

std::string Sha256Digest::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md.get(), digest, &length);
    EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: 0xA7 gives 'a', then '7'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}

std::string sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    Sha256Digest digest;
    // A short last read fails but still counts through gcount(): 70000 bytes arrive as 65536 and
    // 4464.
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) digest.add(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return {};
    return digest.finishHex();
}
