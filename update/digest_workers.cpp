/*
 * Computes the MD5 of many files on worker threads and hands each result to a caller that goes
 * through the same jobs in its own order. A job goes from Waiting to Reading under lock_, and
 * whichever side makes that move digests it: a worker in threadMain or the caller in take. Both
 * run digest outside the lock, each with its own Md5Digest and buffer. A worker leaves its result
 * in outcomes_ and marks the job Done; take moves it out, so an index may be taken once at most.
 */
#include "update/digest_workers.h"

#include "core/worker_thread.h"
#include "platform/file_operations.h"
#include "platform/unique_fd.h"

#include "platform/descriptor_io.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

constexpr std::size_t kChunk = 10 * 1024 * 1024;

// What fileExists says, with what it saw.
std::optional<FileStatus> existingFile(const std::string& path) {
    auto status = statusOf(path);
    if (!status || status->kind == FileStatus::Kind::Folder) return std::nullopt;
    return status;
}

}  // namespace

std::string digestOpenFile(int fd, std::uint64_t expectedSize, bool countProgress, LauncherState& state, Md5Digest& md5,
                           std::span<char> buffer) {
    TransferMeter& meter = state.progress.meter;
    // Small files are read whole by the default read-ahead.
    if (expectedSize > buffer.size()) adviseSequentialReading(fd);
    md5.begin();
    std::uint64_t read = 0;
    while (!state.stops.cancelTransfers) {
        auto n = readSome(fd, buffer);
        // A read error ends the loop as the file's end does, so the digest then covers the bytes
        // read before it.
        if (!n || *n == 0) break;
        md5.add(buffer.data(), *n);
        state.progress.digested += *n;
        if (countProgress) meter.add(*n);
        read += *n;
    }
    // Settles the meter when the file's size is not the listed one or the read stopped early: with
    // 100 expected, 70 read adds 30 more, and 120 read takes 20 back.
    if (countProgress) {
        if (read < expectedSize)
            meter.add(expectedSize - read);
        else if (read > expectedSize)
            meter.subtract(read - expectedSize);
    }
    return md5.finishHex();
}

// hardware_concurrency may return 0 when the count is unknown; the lower bound makes that one
// thread.
unsigned defaultDigestThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 8U); }

DigestWorkers::DigestWorkers(LauncherState& state, LauncherLog& log, std::vector<Job> jobs, unsigned threads)
    : state_(state),
      jobs_(std::move(jobs)),
      largestFirst_(jobs_.size()),
      progress_(jobs_.size(), Progress::Waiting),
      outcomes_(jobs_.size()) {
    // Indices are sorted, not the jobs, because take addresses a job by its place in jobs_. Sizes
    // 5, 90, 5 give the order 1, 0, 2.
    std::iota(largestFirst_.begin(), largestFirst_.end(), std::size_t{0});
    std::stable_sort(largestFirst_.begin(), largestFirst_.end(),
                     [&](std::size_t a, std::size_t b) { return jobs_[a].size > jobs_[b].size; });
    threads = std::min<std::size_t>(threads, jobs_.size());
    for (unsigned number = 0; number < threads; ++number) {
        auto thread = createWorkerThread(
            static_cast<int>(number), [this](int) { threadMain(); }, log);
        // A thread that could not be started is left out; take digests whatever no worker has
        // claimed.
        if (thread) threads_.push_back(std::move(*thread));
    }
}

DigestWorkers::~DigestWorkers() {
    {
        // The lock is released before the joins, since a worker finishing its file needs it to
        // store the outcome.
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    for (auto& thread : threads_) thread.join();
}

// Call with lock_ held: test and change must be one step, or two threads could digest the same job
// and count its bytes twice.
bool DigestWorkers::claim(std::size_t index) {
    if (progress_[index] != Progress::Waiting) return false;
    progress_[index] = Progress::Reading;
    return true;
}

void DigestWorkers::threadMain() {
    Md5Digest md5;
    // Pages are only taken as a read fills them, so small files cost little.
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    while (true) {
        std::size_t index = 0;
        {
            // next_ can move past claimed jobs for good, as none returns to Waiting. A worker that
            // leaves here has claimed nothing, so take never waits for a job it abandoned.
            std::lock_guard lock(lock_);
            while (next_ < jobs_.size() && progress_[largestFirst_[next_]] != Progress::Waiting) ++next_;
            if (stopping_ || state_.stops.cancelTransfers || next_ == jobs_.size()) return;
            index = largestFirst_[next_++];
            claim(index);
        }
        DigestOutcome outcome = digest(jobs_[index], md5, {buffer.get(), kChunk});
        {
            std::lock_guard lock(lock_);
            outcomes_[index] = std::move(outcome);
            progress_[index] = Progress::Done;
        }
        done_.notify_all();
    }
}

DigestOutcome DigestWorkers::take(std::size_t index, Md5Digest& md5, std::span<char> buffer) {
    std::unique_lock lock(lock_);
    if (claim(index)) {
        // The job stays at Reading, which keeps workers off it; its outcome goes straight to the
        // caller.
        lock.unlock();
        return digest(jobs_[index], md5, buffer);
    }
    done_.wait(lock, [&] { return progress_[index] == Progress::Done; });
    return std::move(outcomes_[index]);
}

DigestOutcome DigestWorkers::digest(const Job& job, Md5Digest& md5, std::span<char> buffer) {
    DigestOutcome outcome;
    UniqueFd fd = openForReading(job.path);
    // Asked of the descriptor, so it describes the file being read even if the path is replaced
    // meanwhile.
    auto opened = fd ? statusOf(fd.get()) : std::nullopt;
    if (!opened) {
        // A link, a missing or a forbidden file: fileExists decides, and there is no digest.
        auto seen = existingFile(job.path);
        outcome.exists = seen.has_value();
        if (seen) outcome.seen = *seen;
        return outcome;
    }
    outcome.seen = *opened;
    outcome.exists = opened->kind != FileStatus::Kind::Folder;
    // counted stays 0 here, as nothing was added to the meter.
    if (!outcome.exists) return outcome;
    outcome.digest = digestOpenFile(fd.get(), job.size, true, state_, md5, buffer);
    outcome.counted = job.size;
    // The walk takes this outcome only while the file is still as seen, so
    // this is the time lastWriteTime reads then.
    outcome.writeTime = outcome.seen.writeTime;
    return outcome;
}

bool DigestWorkers::unchangedSince(const std::string& path, const DigestOutcome& outcome) {
    auto now = existingFile(path);
    if (now.has_value() != outcome.exists) return false;
    return !outcome.exists || now->sameAs(outcome.seen);
}
