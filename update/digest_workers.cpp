#include "update/digest_workers.h"

#include "core/worker_thread.h"
#include "platform/file_operations.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <unistd.h>

namespace {

constexpr std::size_t kChunk = 10 * 1024 * 1024;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What fileExists says, with what it saw.
bool existingFile(const std::string& path, struct stat& info) {
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

std::string digestOpenFile(int fd, std::uint64_t expectedSize, TransferMeter* meter, const std::atomic<bool>& cancel,
                           Md5Digest& md5, std::span<char> buffer) {
    // Small files are read whole by the default read-ahead.
    if (expectedSize > buffer.size()) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    md5.begin();
    std::uint64_t read = 0;
    while (!cancel) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        md5.add(buffer.data(), static_cast<std::size_t>(n));
        if (meter) {
            meter->add(static_cast<std::uint64_t>(n));
            read += static_cast<std::uint64_t>(n);
        }
    }
    if (meter) {
        if (read < expectedSize) meter->add(expectedSize - read);
        else if (read > expectedSize) meter->subtract(read - expectedSize);
    }
    return md5.finishHex();
}

unsigned defaultDigestThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 8U); }

DigestWorkers::DigestWorkers(LauncherState& state, LauncherLog& log, std::vector<Job> jobs, unsigned threads)
    : state_(state),
      jobs_(std::move(jobs)),
      largestFirst_(jobs_.size()),
      progress_(jobs_.size(), Progress::Waiting),
      outcomes_(jobs_.size()) {
    std::iota(largestFirst_.begin(), largestFirst_.end(), std::size_t{0});
    std::stable_sort(largestFirst_.begin(), largestFirst_.end(),
                     [&](std::size_t a, std::size_t b) { return jobs_[a].size > jobs_[b].size; });
    threads = std::min<std::size_t>(threads, jobs_.size());
    for (unsigned number = 0; number < threads; ++number) {
        auto thread = createWorkerThread(static_cast<int>(number), [this](int) { threadMain(); }, log);
        if (thread) threads_.push_back(std::move(*thread));
    }
}

DigestWorkers::~DigestWorkers() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    for (auto& thread : threads_) thread.join();
}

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
        lock.unlock();
        return digest(jobs_[index], md5, buffer);
    }
    done_.wait(lock, [&] { return progress_[index] == Progress::Done; });
    return std::move(outcomes_[index]);
}

DigestOutcome DigestWorkers::digest(const Job& job, Md5Digest& md5, std::span<char> buffer) {
    DigestOutcome outcome;
    UniqueFd fd = openNoFollow(job.path, O_RDONLY);
    if (!fd || ::fstat(fd.get(), &outcome.seen) != 0) {
        // A link, a missing or a forbidden file: fileExists decides, and there is no digest.
        outcome.exists = existingFile(job.path, outcome.seen);
        return outcome;
    }
    outcome.exists = !S_ISDIR(outcome.seen.st_mode);
    if (!outcome.exists) return outcome;
    outcome.digest = digestOpenFile(fd.get(), job.size, &state_.progress.meter, state_.stops.cancelTransfers, md5, buffer);
    outcome.counted = job.size;
    // The walk takes this outcome only while the file is still as seen, so
    // this is the time lastWriteTime reads then.
    outcome.writeTime = fileTimeFromUnix(outcome.seen.st_mtim.tv_sec, outcome.seen.st_mtim.tv_nsec);
    return outcome;
}

bool DigestWorkers::unchangedSince(const std::string& path, const DigestOutcome& outcome) {
    struct stat now {};
    if (existingFile(path, now) != outcome.exists) return false;
    return !outcome.exists || sameFile(now, outcome.seen);
}
