/*
 * Checks an Ed25519 signature with OpenSSL: both Base64 texts are decoded and measured, the raw
 * key is wrapped as an EVP_PKEY, and the data is verified in one call.
 */
#include "net/signature.h"

#include "core/base64.h"

#include <memory>
#include <openssl/evp.h>

bool verifySignature(std::string_view publicKeyBase64, std::string_view data, std::string_view signatureBase64) {
    auto key = base64Decode(publicKeyBase64);
    auto signature = base64Decode(signatureBase64);
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    if (!publicKey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing and takes the message
    // whole.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
    // Only 1 means a match; 0 and negative results both count as false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}
