#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "platform/file_status.h"
#include "update/md5_digest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// MD5 of an open file read in chunks of buffer's size, as 32 lower-case
// digits. Each chunk moves the state's digested count; counting, it is also
// added to the meter, and the file then moves the meter by exactly
// expectedSize. Stops reading when the transfers are cancelled.
std::string digestOpenFile(int fd, std::uint64_t expectedSize, bool countProgress, LauncherState& state, Md5Digest& md5,
                           std::span<char> buffer);

// Threads for the full check's digests: as many as there are cores, at
// least 1 and at most 8.
unsigned defaultDigestThreads();

// What a digest thread found for one file of a full check.
struct DigestOutcome {
    bool exists = false;          // as fileExists saw it
    std::string digest;           // "" when it could not be opened
    std::uint64_t writeTime = 0;  // as seen; 0 when it could not be opened
    std::uint64_t counted = 0;    // what the digest added to the meter
    FileStatus seen;              // the file as it was when opened
};

// Digests the files of a full check on several threads while the check
// walks them on its own thread, logging, asking for archive sizes and
// unpacking. The threads begin with the largest files, so that a large file
// late in the walk does not finish alone; the walk digests itself a file it
// reaches before any thread began it. Each file is read whole by one thread,
// so one large file still reads at full speed.
class DigestWorkers {
public:
    struct Job {
        std::string path;
        std::uint64_t size = 0;
    };

    // threads 0: nothing starts, and every take digests on the caller's thread.
    DigestWorkers(LauncherState& state, LauncherLog& log, std::vector<Job> jobs, unsigned threads);
    // Stops the threads after the file each is reading, and joins them.
    ~DigestWorkers();
    DigestWorkers(const DigestWorkers&) = delete;
    DigestWorkers& operator=(const DigestWorkers&) = delete;

    // The outcome of job index, waiting for its thread; a job no thread has
    // begun yet is digested here with md5 and buffer.
    DigestOutcome take(std::size_t index, Md5Digest& md5, std::span<char> buffer);

    // Whether the file at path is still the one outcome was read from.
    static bool unchangedSince(const std::string& path, const DigestOutcome& outcome);

private:
    enum class Progress { Waiting, Reading, Done };

    void threadMain();
    DigestOutcome digest(const Job& job, Md5Digest& md5, std::span<char> buffer);
    // Marks job index as begun; false when another thread had it first.
    bool claim(std::size_t index);

    LauncherState& state_;
    std::vector<Job> jobs_;
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::size_t> largestFirst_;  // job indices, largest file first, then in walk order
    std::vector<Progress> progress_;         // under lock_
    std::vector<DigestOutcome> outcomes_;    // under lock_
    std::size_t next_ = 0;                   // under lock_: in largestFirst_, the first no thread looked at
    bool stopping_ = false;                  // under lock_
    std::vector<std::thread> threads_;
};
