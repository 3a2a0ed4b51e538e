/*
 * Computes each digest in one go over the whole input; the MD5 object is started with begin(),
 * while the SHA-256 one takes bytes right after construction.
 */
#include "tools/publisher/digests.h"

#include "net/sha256_digest.h"
#include "update/md5_digest.h"

namespace publisher {

std::string md5Hex(std::string_view bytes) {
    Md5Digest digest;
    digest.begin();
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}

}  // namespace publisher
