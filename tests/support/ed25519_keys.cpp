/*
 * Makes a fresh Ed25519 key with OpenSSL and hands out its public half and signatures as Base64
 * text. The object owns the key from construction to destruction.
 */
#include "tests/support/ed25519_keys.h"

#include "core/base64.h"

#include <openssl/evp.h>
#include <stdexcept>

TestSigningKey::TestSigningKey() : key_(nullptr) {
    // Keygen allocates the key itself when the pointer it is given is null.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    EVP_PKEY_CTX_free(context);
    key_ = key;
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string TestSigningKey::publicKeyBase64() const {
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &length);
    return base64Encode(std::string(reinterpret_cast<char*>(raw), length));
}

std::string TestSigningKey::sign(const std::string& data) const {
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest must be null and the data is signed in one call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(context);
    return base64Encode(std::string(reinterpret_cast<char*>(signature), length));
}
