#pragma once

#include "net/kept_connection.h"
#include "update/update_engine.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// How many archive lengths are asked at once, each over a connection of its own.
inline constexpr int kSizeQueryThreads = 10;

// Asks the server the length of each archive handed to it, several at once
// over kept-alive connections, so that a first install pays one round trip
// per ten archives rather than one per archive. Each answer sets the
// record's planned length, or leaves it unset with a log line; a 404 or 410
// marks the record gone. Each record's size moves the meter once its length
// is known, so a long series of questions is progress, not a stall.
class SizeQueries {
public:
    explicit SizeQueries(UpdateEngine& engine);
    ~SizeQueries();
    SizeQueries(const SizeQueries&) = delete;
    SizeQueries& operator=(const SizeQueries&) = delete;

    // Queued; the caller leaves the record alone until finish returns.
    void ask(FileRecord& record);
    // Waits until every queued question is answered (or the run stops).
    void finish();

private:
    void work();
    void query(FileRecord& record, KeptConnection& connection);
    // The engine names the question waiting longest, for a stall's message.
    void nameOldestAsked();

    UpdateEngine& engine_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<FileRecord*> queue_;
    std::deque<const FileRecord*> asked_;  // in the order asked, until answered
    bool closing_ = false;
    std::vector<std::thread> threads_;
};
