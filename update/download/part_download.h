#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "net/transport.h"
#include "update/disk_space_wait.h"
#include "update/download/disk_queue.h"
#include "update/download/download_part.h"
#include "update/download/download_targets.h"
#include "update/download/part_queue.h"
#include "update/download/speed_watch.h"
#include "update/download/transfer_pacer.h"
#include "update/mirror_choice.h"
#include "update/part_buffer.h"
#include "update/run_stop.h"
#include "update/store_fetch.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class DeltaDigests;
class UpdateEngine;

inline constexpr std::uint64_t kPartSize = 2 * 1024 * 1024;
// A range of a pack of the store: a few MiB, and wanted chunks this close
// share one, the bytes between them cheaper than another request.
inline constexpr std::uint64_t kStorePiece = 4 * 1024 * 1024;
inline constexpr std::uint64_t kStoreGap = 32 * 1024;

struct DownloadOptions {
    std::chrono::milliseconds startSpacing{20};  // between starts of transfers that open a connection
    std::chrono::milliseconds stallLimit{5000};  // a transfer that receives nothing this long is ended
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
    int connectionsPerServer = 10;   // HTTP/1.1: transfers at once, each on its kept connection
    int streamsPerServer = 100;      // HTTP/2: transfers at once on one connection
    int diskWorkers = 8;             // threads writing what arrived
};

// What a download is made of; it reads nothing else.
struct DownloadInputs {
    UpdateEngine& records;  // the run's files, their recorded parts and the journal
    std::string gameFolder;
    std::string downloadBase;
    DownloadOptions options;
    RunStop& stop;
    LauncherState::Progress& progress;  // the phase's meter and total
    LauncherLog& log;
    Transport& transport;
    std::function<bool()> confirmDiskSpace;           // OK: try again; Cancel: the run stops for want of space
    std::function<void(FileRecord&)> fileDownloaded;  // a file's download is whole on disk; any thread
    StoreFetch* store = nullptr;                      // the packs fetched for files from the chunk store, when any
};

// The download phase of one update run: parts of 2 MiB fetched into
// presized files, resumable through the recorded parts. One loop keeps
// many transfers in flight in a batch (HTTP/2 streams, or kept HTTP/1.1
// connections) and judges each answer; the disk workers write beside it.
class PartDownload {
public:
    explicit PartDownload(DownloadInputs inputs);
    ~PartDownload();

    // Queues the parts not yet on disk; returns the bytes already there.
    std::uint64_t planParts();
    // Fetches every queued part, and those the answers add, then returns.
    void run();

    const std::deque<DownloadPart>& parts() const { return queue_.all(); }
    // The base URL of each server, by the bit that FileRecord::servedBy gives it.
    std::vector<std::string> serverBases() const;

private:
    struct Transfer;
    using Clock = std::chrono::steady_clock;

    void planDeltaParts(FileRecord& record, const std::string& target);
    void startDue(Clock::time_point now);
    bool launch(DownloadPart& part, Clock::time_point now, bool whole);
    std::size_t onData(Transfer& transfer, const char* data, std::size_t size);
    void watchRunning(Clock::time_point now);
    void holdForRate();
    void settle(Transfer& transfer, const FetchResult& result);
    void settleWhole(Transfer& transfer, const FetchResult& result);
    void retry(DownloadPart& part, const FetchResult& result, std::size_t server);
    void learnLength(DownloadPart& part, std::uint64_t length, bool fetchedWhole);
    void hedge(DownloadPart& part, std::size_t server);
    void startWhole(DownloadPart& part);
    void leaveOut(const DownloadPart& part);
    void leaveOutUnstored(const FileRecord& file);
    std::vector<DownloadPart*> partsOf(const FileRecord& file);
    std::string urlOf(const FileRecord& file, std::size_t server, bool whole) const;
    int totalSlots() const;
    int bulkSlots() const;

    DownloadInputs in_;
    DiskSpaceWait diskSpace_;
    DownloadTargets targets_;
    PartQueue queue_;
    MirrorChoice servers_;
    TransferPacer pacer_;
    SpeedWatch watch_;
    std::unique_ptr<DeltaDigests> deltaDigests_;
    std::unique_ptr<TransferBatch> batch_;
    std::unique_ptr<DiskQueue> disk_;
    std::unordered_map<TransferBatch::Id, std::unique_ptr<Transfer>> running_;
    TransferBatch::Id nextId_ = 1;
    std::vector<bool> slotsUsed_;  // numbers for the log lines of transfers in flight
    int bulkRunning_ = 0, smallRunning_ = 0;
    std::vector<const FileRecord*> wholeFiles_;  // being fetched, or given up, in one piece
    std::vector<std::pair<DownloadPart*, Clock::time_point>> wholeRetries_;
    Clock::time_point lastWatch_{};
    std::atomic<std::uint64_t> bufferBytes_{0};
};
