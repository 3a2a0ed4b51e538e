/*
 * Wraps the OpenSSL calls for MD5 text and Ed25519 signing keys. A SigningKey is either generated
 * in memory or loaded from a PEM file that is made on first use, and then gives its raw public key
 * and signatures. OpenSSL objects are held in unique_ptr, so they are freed on the error paths
 * too, and failures are thrown as std::runtime_error.
 */
#include "tools/operator_server/crypto.h"

#include "platform/unique_fd.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace operator_server {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

}  // namespace

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // MD5 yields 16 bytes, which become 32 lower-case hex digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3a becomes "3" and then "a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

struct SigningKey::Key {
    PkeyPtr pkey;
};

// This and the special members below are defined where Key is complete, as destroying a unique_ptr
// to it requires.
SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate() {
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey) throw std::runtime_error("cannot make an Ed25519 key");
    return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

// Only a missing file leads to a new key. A file that exists but is unreadable or holds something
// else is an error, so it is not replaced.
SigningKey SigningKey::loadOrCreate(const std::string& path) {
    if (std::unique_ptr<std::FILE, FileClose> in{std::fopen(path.c_str(), "rb")}) {
        PkeyPtr pkey(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
        // PEM can hold other key types, such as RSA, which load without error; hence the type
        // check.
        if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
            throw std::runtime_error("no Ed25519 private key in " + path);
        return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
    }
    // errno still comes from fopen here: the stream pointer is null, so no fclose ran in between.
    if (errno != ENOENT) throw std::runtime_error("cannot read " + path);

    // Generated before the file is created, so a failure here leaves no empty file behind.
    SigningKey key = generate();
    // O_EXCL: never overwrite a key that appeared meanwhile.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("cannot create " + path);
    std::unique_ptr<std::FILE, FileClose> out{::fdopen(fd.get(), "wb")};
    if (!out) throw std::runtime_error("cannot write " + path);
    fd.release();  // the stream closes it now
    // No cipher is passed, so the PEM is unencrypted and the 0600 mode above restricts it to its
    // owner. The flush brings write errors to light now; FileClose would drop them.
    if (PEM_write_PrivateKey(out.get(), key.key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(out.get()) != 0)
        throw std::runtime_error("cannot write " + path);
    return key;
}

std::string SigningKey::publicKeyRaw() const {
    std::string raw(32, '\0');
    // On input the size of the buffer, on output the bytes written; an Ed25519 public key has 32.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != 32)
        throw std::runtime_error("cannot read the public key");
    return raw;
}

std::string SigningKey::signRaw(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // No digest is named because Ed25519 does its own hashing. It also needs the whole message at
    // once, hence the one-shot EVP_DigestSign instead of update calls. The signature has 64 bytes.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        length != 64)
        throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

}  // namespace operator_server
