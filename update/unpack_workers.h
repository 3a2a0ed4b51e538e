#pragma once

#include "update/archive_unpack.h"
#include "update/file_record.h"
#include "update/update_engine.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Threads that unpack archives while the download goes on: at most 4, and
// no more than there are cores.
unsigned defaultUnpackThreads();

// Unpacks single-file archives on a few threads, each as soon as its
// download is whole, while the rest downloads. Such an archive writes its
// own file alone, so several can be unpacked at once; two that would write
// the same file, or read the same archive, never are.
//
// Until the unpack phase starts, the workers leave the meter to the download
// and ask the player nothing: an archive they cannot open or write out waits,
// with every archive after it, for the phase, which unpacks what is left
// with the caller's thread helping and asks about a full disk once per
// stall, as the phase always did. The archives read through meanwhile are
// deleted in the phase too. A stop of the run ends the work after the chunk
// being written; what waits stays on disk and on the zip list.
class UnpackWorkers {
public:
    struct Options {
        unsigned threads = defaultUnpackThreads();  // 0: everything waits for the phase
        std::function<bool()> confirmDiskSpace;     // OK: write again; Cancel: the run stops for want of space
        DiskSpaceWait::Options diskSpaceWait{};
    };

    UnpackWorkers(UpdateEngine& engine, Options options);
    // Drops what waits, lets each worker end the archive it is on (at once
    // when the run stops) and joins them.
    ~UnpackWorkers();
    UnpackWorkers(const UnpackWorkers&) = delete;
    UnpackWorkers& operator=(const UnpackWorkers&) = delete;

    // Queues a single-file archive whose download is whole. From any
    // thread, returning at once; a record handed in again is unpacked once.
    void add(FileRecord& record);
    bool handedIn(const FileRecord& record) const;

    // The download is over: the unpack phase counts towards total from what
    // the workers wrote so far, and from now their bytes move the meter.
    void startPhase(std::uint64_t total);
    // After startPhase: unpacks on this thread too until nothing is left,
    // and returns once the workers are idle, or once they stopped with the run.
    void finish();
    // Unpacks on this thread as the phase does (an archive of many entries,
    // which may write any file, once the workers are idle).
    void unpackHere(FileRecord& record) { phase_.unpackArchive(record); }

private:
    struct Job {
        FileRecord* record = nullptr;
        bool letGo = false;  // read through beside the download: only its deletion is left
    };

    void threadMain();
    // The first queued job whose archive and file no other job works on;
    // nothing when there is none to start. Under lock_.
    std::optional<Job> takeLocked();
    void run(const Job& job, bool inPhase);
    std::vector<std::string> keysOf(const FileRecord& record) const;

    UpdateEngine& engine_;
    ArchiveUnpack besideDownload_;
    ArchiveUnpack phase_;
    mutable std::mutex lock_;
    std::condition_variable changed_;  // an archive was queued or ended, or the phase began
    std::deque<Job> queue_;
    std::vector<Job> waiting_;  // for the phase: archives given back, and those read through
    std::unordered_set<const FileRecord*> handedIn_;
    std::set<std::string> busy_;  // archives and files being worked on
    int inFlight_ = 0;
    bool held_ = false;     // an archive was given back: nothing more starts before the phase
    bool inPhase_ = false;  // the phase's meter counts what is written
    bool closing_ = false;
    std::uint64_t writtenBefore_ = 0;  // bytes written before the phase
    std::vector<std::thread> threads_;
};
