#pragma once

#include "update/md5_digest.h"

#include <string>

// The lower-case hex MD5 of bytes, as the file list writes it.
inline std::string md5Hex(const std::string& bytes) {
    Md5Digest digest;
    digest.begin();
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}
