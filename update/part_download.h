#pragma once

#include "core/rate_limiter.h"
#include "net/transport.h"
#include "platform/unique_fd.h"
#include "update/byte_range.h"
#include "update/delta_digests.h"
#include "update/disk_space_wait.h"
#include "update/mirror_choice.h"
#include "update/part_buffer.h"
#include "update/update_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr std::uint64_t kPartSize = 2 * 1024 * 1024;
inline constexpr int kDownloadThreads = 10;

struct DownloadOptions {
    std::chrono::milliseconds startSpacing{20};  // between starts of transfers that open a connection
    std::chrono::milliseconds stallLimit{5000};  // a transfer that receives nothing this long is aborted
    std::uint64_t bufferBudget = 1024ULL * 1024 * 1024;
    std::chrono::milliseconds journalInterval{100};      // between syncs of finished parts
    std::uint64_t maxBytesPerSecond = 0;                 // all transfers together; 0: no limit
    std::vector<std::string> mirrors;                    // base URLs serving the game files as well
    std::uint64_t wholeFileLimit = 64ULL * 1024 * 1024;  // the most a server without ranges may send in one piece
    std::chrono::seconds longestServerWait{60};          // the most a Retry-After is waited
    std::chrono::milliseconds firstRetryDelay{100};      // after a part's first failure, doubling with each
    std::chrono::milliseconds longestRetryDelay{5000};
    std::chrono::milliseconds descriptorWait{500};  // before creating a file again when descriptors ran out
    // A transfer slower than a quarter of the median of the run's finished
    // parts, or than slowFloor without a rate limit, for slowWindow is ended
    // and its part asked for again.
    std::chrono::milliseconds slowWindow{10000};
    std::uint64_t slowFloor = 1024;  // bytes a second
};

// One ranged request of a download.
struct DownloadPart {
    ByteRange range;
    std::uint64_t received = 0;  // this attempt's bytes, and the buffer's fill level
    std::uint64_t receivedAtCheck = 0;
    std::int64_t checkTime = 0;  // steady clock, nanoseconds
    std::uint64_t receivedAtSpeedCheck = 0;
    std::int64_t speedCheckTime = 0;
    FileRecord* file = nullptr;
    std::atomic<bool> taken{false};
    char* buffer = nullptr;                   // the holding thread's buffer
    std::size_t lastFailedServer = SIZE_MAX;  // the next attempt goes elsewhere if it can
    std::uint64_t goneOn = 0;                 // bit per server that answered 404 or 410 for it
    int failures = 0;                         // attempts in a row that failed, for the back-off
    std::atomic<bool> stored{false};          // on disk; set by its holder, read by a whole-file fetch
    std::size_t server = SIZE_MAX;            // that sent the bytes stored
    // A hedge: the same range asked of another server while the first
    // transfer crawls. The first of the two to arrive is stored, the other ended.
    DownloadPart* hedgeOf = nullptr;
    std::atomic<bool> hedged{false};  // a hedge of it was queued
    std::atomic<bool> won{false};     // its range, or its hedge's, is being stored
    DownloadPart& primary() { return hedgeOf ? *hedgeOf : *this; }
};

// The bit of server in FileRecord::servedBy and DownloadPart::goneOn.
std::uint64_t serverBit(std::size_t server);

// Where a record's download is written, and the name its finished parts are
// recorded under: the archive itself, or for a file fetched unpacked a
// ".part" file beside it, which takes the real name only once complete and
// checked, so an interrupted download never passes for the file.
std::string downloadName(const FileRecord& record);

// Opens or creates path without truncating it and reserves size bytes, so a
// full disk shows at once. Nothing open on failure (errno tells why).
UniqueFd createPreallocatedFile(const std::string& path, std::uint64_t size, LauncherLog& log);

// The download phase of one update run: parts of 2 MiB fetched by ten
// workers into presized files, resumable through the recorded parts.
class PartDownload {
public:
    struct Hooks {
        std::function<bool()> confirmDiskSpace;  // OK: try again; Cancel: the run stops for want of space
        // A file's download is complete on disk (and, for an archive, on the
        // zip list). Called from any download thread, several at once; it
        // must return quickly.
        std::function<void(FileRecord&)> fileDownloaded{};
    };

    PartDownload(UpdateEngine& engine, Hooks hooks, DownloadOptions options = {});

    // Queues the parts not yet on disk; returns the bytes already there.
    std::uint64_t planParts();
    // Starts the workers and waits for all of them.
    void run();

    const std::deque<DownloadPart>& parts() const { return parts_; }
    // The base URL of each server, by the bit that FileRecord::servedBy gives it.
    std::vector<std::string> serverBases() const;

    // A 2 MiB buffer within the budget; waits for one, empty when cancelled.
    // The budget gets it back when it goes.
    PartBuffer acquirePartBuffer();

private:
    struct Transfer;
    // LeftOut: the file cannot be fetched this run (its length is unusable).
    // Lost: the other transfer of a hedged range arrived first.
    enum class Attempt { Done, Failed, Gone, Skipped, NoRanges, LeftOut, Lost };
    void downloadThreadMain(int thread);
    Attempt fetchPart(int thread, DownloadPart& part, FetchResult& result);
    std::size_t startTransfer(DownloadPart& part, bool* kept = nullptr);
    void cancelStart(std::size_t server, bool kept);
    bool takeKeptConnection(std::size_t server);
    void endTransfer(std::size_t server, const FetchResult& result);
    void storePart(int thread, DownloadPart& part, std::size_t& next);
    // The log line of a file whose download finds no room on its disk.
    void sayRoomNeeded(const FileRecord& file, const std::string& target, std::uint64_t bytes);
    bool openTarget(const std::string& prefix, FileRecord& file);
    void finishFile(FileRecord& file);
    void planDeltaParts(FileRecord& record, const std::string& target);
    void failDelta(FileRecord& file, const std::string& why);
    void leaveOut(const DownloadPart& part);
    void leaveOutUnstored(const FileRecord& file);
    void storeChunks(const std::string& prefix, DownloadPart& part, std::size_t& next);
    void learnLength(DownloadPart& part, std::uint64_t length, bool fetchedWhole);
    void lengthSettled();
    bool hedge(DownloadPart& part, std::size_t server);
    void fetchWhole(int thread, DownloadPart& part);
    void waitAfterFailure(DownloadPart& part, const FetchResult& result);
    void waitUnlessCancelled(std::chrono::nanoseconds wait);
    void waitForRate(std::size_t bytes);
    void noteFinishedRate(std::uint64_t bytes, std::chrono::nanoseconds took);
    static std::size_t onPartData(const char* data, std::size_t size, Transfer& transfer);
    static int onPartProgress(Transfer& transfer);

    UpdateEngine& engine_;
    LauncherState& state_;
    Hooks hooks_;
    DownloadOptions options_;
    DiskSpaceWait diskSpace_;
    std::deque<DownloadPart> parts_;
    RateLimiter limiter_;
    MirrorChoice servers_;
    std::unique_ptr<ConnectionShare> share_ = transport().shareConnections();
    std::unique_ptr<DeltaDigests> deltaDigests_;  // files assembled from chunks, digested as they fill
    std::mutex partsLock_;                        // parts_ grows while threads claim
    std::condition_variable partsAdded_;
    int lengthsAwaited_ = 0;  // first parts whose answer may add parts
    int partsInFlight_ = 0;   // claimed and not yet settled: each may queue a hedge
    std::mutex fileCreateLock_;
    std::mutex transferStartLock_;
    std::mutex connectionsLock_;
    std::vector<int> idleConnections_;  // per server: kept connections handed back to the share
    std::mutex ratesLock_;
    std::vector<double> finishedRates_;        // bytes a second of the latest finished parts
    std::atomic<std::uint64_t> slowLimit_{0};  // bytes a second below which a transfer is ended
    std::mutex wholeLock_;
    std::vector<const FileRecord*> wholeFiles_;  // being fetched, or given up, in one piece
    std::atomic<int> activeTransfers_{0};
    std::atomic<int> spacedStarts_{0};
    std::atomic<std::uint64_t> partBufferBytes_{0};
};
