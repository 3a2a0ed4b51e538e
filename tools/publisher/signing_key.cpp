/*
 * Makes, loads, saves and uses an Ed25519 key through OpenSSL. generate and load wrap a key only
 * once it is known to be there and of the right type, so the signing and public key methods need
 * not check again. Failures of OpenSSL or of the key file are thrown as PublishError.
 */
#include "tools/publisher/signing_key.h"

#include "core/base64.h"
#include "platform/unique_fd.h"
#include "tools/publisher/publish_error.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace publisher {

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
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

}  // namespace

// Defined here so that the header needs no OpenSSL types. The destructor and moves stand below it
// because unique_ptr needs the complete type to delete a Key.
struct SigningKey::Key {
    PkeyPtr pkey;
};

SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
// A moved-from object has a null key_ and may only be assigned to or destroyed.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate() {
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey) throw PublishError("cannot make an Ed25519 key");
    return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

SigningKey SigningKey::load(const std::string& path) {
    FilePtr in{std::fopen(path.c_str(), "rb")};
    if (!in) throw PublishError("cannot read the key file '" + path + "': " + std::strerror(errno));
    PkeyPtr pkey(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    // PEM can hold other kinds of key, such as RSA, which would parse without error.
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
        throw PublishError("no Ed25519 private key (PEM) in '" + path + "'");
    return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

SigningKey SigningKey::loadOrCreate(const std::string& path) {
    // Only a missing file leads to a new key. With any other error load() runs and reports it, so
    // a key that cannot be reached is not taken for absent.
    if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) return load(path);

    SigningKey key = generate();
    // O_EXCL: never overwrite a key that appeared meanwhile.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) throw PublishError("cannot create the key file '" + path + "': " + std::strerror(errno));
    // fdopen takes over the descriptor only when it succeeds. Until the release below, fd still
    // closes it on a throw.
    FilePtr out{::fdopen(fd.get(), "wb")};
    if (!out) throw PublishError("cannot write the key file '" + path + "'");
    fd.release();  // the stream closes it now
    // Without a cipher the key is written unencrypted, so the 0600 mode is what keeps others out.
    // The flush brings write errors out here, since FileClose drops the result of fclose.
    if (PEM_write_PrivateKey(out.get(), key.key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(out.get()) != 0)
        throw PublishError("cannot write the key file '" + path + "'");
    return key;
}

std::string SigningKey::publicKeyRaw() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != 32)
        throw PublishError("cannot read the public key");
    return raw;
}

std::string SigningKey::publicKeyBase64() const { return base64Encode(publicKeyRaw()); }

std::string SigningKey::signRaw(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the message goes in with one call.
    // length enters as the buffer's size and comes back as the signature's.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        length != 64)
        throw PublishError("Ed25519 signing failed");
    return signature;
}

}  // namespace publisher
