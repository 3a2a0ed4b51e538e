/*
 * Wraps a libcurl share handle whose connection and DNS caches several transfers may use at once.
 * libcurl calls back to lock and unlock, and each kind of data has its own mutex. If no handle
 * could be made, setup and cleanup are skipped.
 */
#include "net/connection_share.h"

ConnectionShare::ConnectionShare() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionShare::~ConnectionShare() {
    if (share_) curl_share_cleanup(share_);
}

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[data].lock();
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[data].unlock();
}
