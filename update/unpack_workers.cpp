/*
 * Runs unpack jobs from one queue on worker threads and, in the phase, on the caller's thread as
 * well. Each job is taken by takeLocked under lock_, worked on by run without it, and its outcome
 * booked under lock_ again, which may queue the record once more. Before the phase, such follow-up
 * jobs gather in waiting_; startPhase moves them to the head of the queue. It must be called
 * before finish.
 */
#include "update/unpack_workers.h"

#include "core/invariant.h"
#include "core/launcher_files.h"
#include "core/progress_sampler.h"
#include "core/worker_thread.h"

#include <algorithm>

// hardware_concurrency may answer 0 when it cannot tell, which becomes 1; 16 cores become 4.
unsigned defaultUnpackThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 4U); }

UnpackWorkers::UnpackWorkers(UpdateEngine& engine, Options options)
    : engine_(engine),
      besideDownload_(engine, {options.confirmDiskSpace, options.diskSpaceWait, true}),
      phase_(engine, {options.confirmDiskSpace, options.diskSpaceWait, false}) {
    // threads_ is declared last, so the members a new thread uses are already built.
    for (unsigned number = 0; number < options.threads; ++number) {
        auto thread = createWorkerThread(
            static_cast<int>(number), [this](int) { threadMain(); }, engine.log());
        // A thread that could not be created is left out; even with none, finish unpacks the queue
        // itself.
        if (thread) threads_.push_back(std::move(*thread));
    }
}

UnpackWorkers::~UnpackWorkers() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    // Joined without lock_, which the workers need to book their last job.
    for (auto& thread : threads_) thread.join();
}

void UnpackWorkers::add(FileRecord& record) {
    LAUNCHER_INVARIANT(record.then() == WhenComplete::Unpack, "only single-file archives are unpacked side by side");
    {
        std::lock_guard lock(lock_);
        if (closing_ || !handedIn_.insert(&record).second) return;
        queue_.push_back({&record, false});
    }
    changed_.notify_all();
}

bool UnpackWorkers::handedIn(const FileRecord& record) const {
    std::lock_guard lock(lock_);
    return handedIn_.count(&record) > 0;
}

void UnpackWorkers::startPhase(std::uint64_t total) {
    {
        std::lock_guard lock(lock_);
        // Under the lock, so that no archive that ends meanwhile is counted
        // on neither meter, or on both.
        startProgressPhase(engine_.state(), writtenBefore_, total);
        inPhase_ = true;
        held_ = false;
        // What waited was due first.
        queue_.insert(queue_.begin(), waiting_.begin(), waiting_.end());
        waiting_.clear();
    }
    changed_.notify_all();
}

void UnpackWorkers::finish() {
    std::unique_lock lock(lock_);
    LAUNCHER_INVARIANT(inPhase_, "the phase is started before it is finished");
    while (true) {
        if (auto job = takeLocked()) {
            lock.unlock();
            run(*job, true);
            lock.lock();
            continue;
        }
        // An empty queue is not enough: a job still running may put its record back.
        if (inFlight_ == 0 && (queue_.empty() || engine_.runStop().requested())) return;
        changed_.wait(lock);
    }
}

void UnpackWorkers::threadMain() {
    std::unique_lock lock(lock_);
    while (!closing_) {
        auto job = takeLocked();
        if (!job) {
            changed_.wait(lock);
            continue;
        }
        // Read under lock_ with the job taken: a job begun beside the download ends as one, even
        // if the phase starts meanwhile.
        const bool inPhase = inPhase_;
        lock.unlock();
        run(*job, inPhase);
        lock.lock();
    }
}

std::vector<std::string> UnpackWorkers::keysOf(const FileRecord& record) const {
    return {"archive " + record.archiveName, "file " + normalisedFolderName(record.name)};
}

std::optional<UnpackWorkers::Job> UnpackWorkers::takeLocked() {
    if (closing_ || engine_.runStop().requested() || (held_ && !inPhase_)) return std::nullopt;
    // A job whose archive or file is busy is passed over, not waited for: with two jobs on archive
    // A and then one on B, a second worker takes B.
    auto free = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) {
        for (const auto& key : keysOf(*job.record))
            if (busy_.count(key)) return false;
        return true;
    });
    if (free == queue_.end()) return std::nullopt;
    Job job = *free;
    queue_.erase(free);
    for (auto& key : keysOf(*job.record)) busy_.insert(std::move(key));
    // Counted under the same lock that emptied the queue, so finish never misses a job in hand.
    ++inFlight_;
    return job;
}

void UnpackWorkers::run(const Job& job, bool inPhase) {
    FileRecord& record = *job.record;
    ArchiveUnpack::Unpacked done;
    if (job.letGo)
        phase_.letGo(record);
    else
        done = (inPhase ? phase_ : besideDownload_).unpackArchive(record);
    {
        std::lock_guard lock(lock_);
        // The keys are worked out anew, so the record's name and archiveName must not change while
        // it is unpacked.
        for (const auto& key : keysOf(record)) busy_.erase(key);
        --inFlight_;
        if (done.givenBack) {
            // A disk that refused one file would refuse the next ones too.
            held_ = true;
            if (inPhase_)
                queue_.push_front({&record, false});
            else
                waiting_.push_back({&record, false});
        } else if (!inPhase && !job.letGo) {
            // Counted whole once it ends: an archive given back counts nothing twice.
            if (inPhase_)
                engine_.state().progress.meter.add(done.written);
            else
                writtenBefore_ += done.written;
        }
        if (done.readThrough && inPhase_)
            queue_.push_back({&record, true});
        else if (done.readThrough)
            waiting_.push_back({&record, true});
    }
    // The freed keys may release a job passed over, and finish waits for the count to fall.
    changed_.notify_all();
}
