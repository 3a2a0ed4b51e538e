#pragma once

// What a ranged GET over libcurl is, shared by the one-at-a-time transport
// and the batch: setting a handle up, and reading its answer.

#include "net/fetch_result.h"
#include "net/transport.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

FetchError curlFailure(CURLcode code, const char* reason = "");

// What every transfer sets first: the address, HTTP or HTTPS only, never a
// redirect from https down to http, and no signals, since many threads
// transfer at once.
void beginTransfer(CURL* handle, const std::string& url);

// A ranged transfer's sink behind the status: the body of an answer that is
// not the one asked for is never handed on.
struct RangeTarget {
    CURL* handle = nullptr;
    std::function<std::size_t(const char*, std::size_t)> sink;
    bool ranged = false;
    bool judged = false;
};

// Sets handle up for fetch's ranged GET into target; the headers it sends
// are returned, to live as long as the transfer.
Slist setUpRange(CURL* handle, const FetchRequest& fetch, RangeTarget& target);

// The result of handle's ranged transfer, which ended with code: the
// status, the announced length, Status for an answer that carries nothing
// asked for (with its Retry-After), and how it travelled.
FetchResult rangeResult(CURL* handle, CURLcode code, const char* reason, const RangeTarget& target);
