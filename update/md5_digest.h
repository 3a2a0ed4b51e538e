#pragma once

// Listed digests of either case compare through lowerAscii.
#include "core/ascii_text.h"

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// One MD5 context, reused for every file of an update run.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void begin();
    void add(const void* data, std::size_t size);
    // 32 lower-case hexadecimal digits.
    std::string finishHex();

private:
    evp_md_ctx_st* context_;
};
