#pragma once

#include <curl/curl.h>
#include <mutex>

// A libcurl share handle whose connection cache all part downloads of a
// phase use, so parts reuse open connections instead of opening new ones.
class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};
