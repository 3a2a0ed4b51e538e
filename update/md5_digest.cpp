/*
 * Wraps one OpenSSL context for MD5: begin starts a digest, add feeds it in pieces of any size,
 * and finishHex ends it, so begin must run again before the next one.
 */
#include "update/md5_digest.h"

#include <openssl/evp.h>
#include <stdexcept>

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
}

Md5Digest::~Md5Digest() { EVP_MD_CTX_free(context_); }

void Md5Digest::begin() { EVP_DigestInit_ex(context_, EVP_md5(), nullptr); }

void Md5Digest::add(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }

std::string Md5Digest::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3a gives "3", then "a".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}
