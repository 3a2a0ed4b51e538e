/*
 * Asks the server for the download length of queued records on a few threads while the caller goes
 * on. A record passes from ask through the queue to work, and query stores a usable answer in its
 * plan; finish drains the queue and joins the threads. Records are held by pointer and must
 * outlive finish. Because finish walks threads_ without lock_, ask must not run at the same time.
 */
#include "update/size_queries.h"

#include "net/transport.h"
#include "platform/file_status.h"
#include "update/game_path.h"
#include "update/moved_on.h"
#include "update/server_file_list.h"
#include "update/size_bounds.h"

#include <algorithm>
#include <system_error>

SizeQueries::SizeQueries(UpdateEngine& engine) : engine_(engine) {}

SizeQueries::~SizeQueries() { finish(); }

void SizeQueries::ask(FileRecord& record) {
    // The meter moves when the answer is in.
    engine_.state().progress.meter.subtract(record.size);
    {
        std::lock_guard guard(lock_);
        queue_.push_back(&record);
        // Threads only as questions come: none for a folder that needs nothing.
        if (threads_.size() < static_cast<std::size_t>(kSizeQueryThreads) && threads_.size() < queue_.size()) {
            // A thread is added only while more questions wait than threads exist: with one
            // thread, one waiting question adds none, two add a second.
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Fewer threads ask; finish asks what none took.
            }
        }
    }
    wake_.notify_one();
}

void SizeQueries::finish() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    // Without a thread of its own (none could be made) the caller asks.
    work();
    // closing_ stays set until work has returned above; cleared earlier, an empty queue would
    // leave the caller waiting for good. Clearing it now lets ask start a new batch.
    std::lock_guard guard(lock_);
    closing_ = false;
}

void SizeQueries::work() {
    std::unique_ptr<KeptConnection> connection;
    while (true) {
        FileRecord* record = nullptr;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return closing_ || !queue_.empty(); });
            // An empty queue here means closing; questions still queued at that point are taken
            // first.
            if (queue_.empty()) return;
            record = queue_.front();
            queue_.pop_front();
            asked_.push_back(record);
            nameOldestAsked();
        }
        if (!connection) connection = transport().keepConnection();
        if (!connection) {
            engine_.log().write("File '" + record->name + "' request zip size error.");
        } else if (!engine_.runStop().requested()) {
            query(*record, *connection);
        }
        // Gives back what ask subtracted, whatever the outcome: a 700-byte record lowers the meter
        // by 700 until its question is answered, skipped or failed.
        engine_.state().progress.meter.add(record->size);
        std::lock_guard guard(lock_);
        asked_.erase(std::find(asked_.begin(), asked_.end(), record));
        nameOldestAsked();
    }
}

// Call with lock_ held. asked_ keeps the order of taking, so with A and B out, the name moves to B
// once A is done.
void SizeQueries::nameOldestAsked() { engine_.sizeQueryFile.set(asked_.empty() ? "" : asked_.front()->name); }

void SizeQueries::query(FileRecord& record, KeptConnection& connection) {
    LauncherLog& log = engine_.log();
    log.write("File '" + record.name + "' request zip size.");
    FetchResult answer =
        transport().querySize({fileUrl(engine_, record)}, connection, &engine_.state().stops.cancelTransfers);
    if (answerSaysMovedOn(answer.status)) {
        markGone(record, answer.status, log);
        return;
    }
    // An error page's length is no archive's.
    if (answer.status != 0 && answer.status != 200 && answer.status != 206) {
        log.write("File '" + record.name + "' request zip size error: the server answered HTTP " +
                  std::to_string(answer.status) + ".");
        return;
    }
    const auto& length = answer.length;
    if (!length) {
        // No usable length: no parts can be planned for it.
        log.write("File '" + record.name + "' request zip size error: the server sent no length.");
        return;
    }
    // For 1,000,000 bytes under a 10-character name this is 1,000,000 + 1,000 + 65,536 + 20 =
    // 1,066,556; that length still passes, one byte more is refused.
    const std::uint64_t largest = largestArchiveSize(record.size, record.name);
    if (*length > largest) {
        log.write("File '" + record.name + "' request zip size error: the server's length " + std::to_string(*length) +
                  " exceeds the " + std::to_string(largest) + " bytes its file can need.");
        return;
    }
    record.plan.length = *length;
    const std::string archive = listedPath(engine_.state().endpoints.gameFolder.get(), record.archiveName);
    // The disk is looked at only for archives inZipList confirms, and a regular file must match
    // the server's length exactly.
    auto status = engine_.inZipList(record.archiveName) ? statusOf(archive) : std::nullopt;
    if (status && status->isRegular() && status->size == *length) record.plan.onDisk = true;
}
