/*
 * Computes the MD5 of delta downloads on a thread of its own while their chunks are still being
 * written. Writers set a chunk's flag through chunkWritten and wake the thread, which reads the
 * file back in order from the first chunk not yet digested. MD5 needs the bytes in sequence, so a
 * chunk that arrives early waits for those before it. finish lets the thread digest what is ready
 * and joins it; a file digested to its end has its result in plan.md5.
 */
#include "update/delta_digests.h"

#include "platform/descriptor_io.h"
#include "update/download/download_targets.h"
#include "update/game_path.h"
#include "update/md5_digest.h"

#include <chrono>

struct DeltaDigests::Entry {
    FileRecord* file = nullptr;
    std::string path;
    UniqueFd fd;
    Md5Digest md5;
    std::size_t next = 0;  // the first chunk not yet digested
    bool over = false;
};

DeltaDigests::DeltaDigests(const std::vector<FileRecord*>& files, const std::string& gameFolder, const RunStop& stop,
                           std::atomic<std::uint64_t>& digested)
    : stop_(stop), digested_(digested), buffer_(8 * 1024 * 1024) {
    for (FileRecord* file : files) {
        auto entry = std::make_unique<Entry>();
        entry->file = file;
        entry->path = listedPath(gameFolder, downloadName(*file));
        entry->md5.begin();
        entries_.push_back(std::move(entry));
    }
    // Started last, when entries_ is complete: from here on the thread uses the entries without a
    // lock.
    thread_ = std::thread([this] { run(); });
}

DeltaDigests::~DeltaDigests() { finish(); }

void DeltaDigests::chunkWritten(FileRecord& file, std::size_t chunk) {
    // The release store pairs with the acquire loads in advance: whoever sees the flag set also
    // sees what the writer did before it.
    file.delta->written[chunk].store(true, std::memory_order_release);
    std::lock_guard lock(lock_);
    changed_ = true;
    wake_.notify_one();
}

void DeltaDigests::finish() {
    {
        std::lock_guard lock(lock_);
        finishing_ = true;
        wake_.notify_one();
    }
    // Makes a second call harmless, such as the destructor's after an explicit finish.
    if (thread_.joinable()) thread_.join();
}

// Reads on from the first chunk not digested while the chunks are written,
// in reads of up to the buffer's size. True when it moved.
bool DeltaDigests::advance(Entry& entry) {
    DeltaPlan& plan = *entry.file->delta;
    if (entry.over || plan.failed) return false;
    if (!entry.fd) {
        // A file of the store is made when its first chunk arrives.
        if (plan.chunks.empty() || !plan.written[0].load(std::memory_order_acquire)) return false;
        entry.fd = openForReading(entry.path);
        entry.over = !entry.fd;  // digested as any download once it is whole
        if (entry.over) return false;
    }
    const std::size_t start = entry.next;
    while (entry.next < plan.chunks.size() && !stop_.requested()) {
        std::size_t end = entry.next;
        std::uint64_t length = 0;
        // Joins neighbouring written chunks into one read. With the 8 MiB buffer and three chunks
        // of 3 MiB, the first two are read together and the third on the next round.
        while (end < plan.chunks.size() && plan.written[end].load(std::memory_order_acquire) &&
               length + plan.chunks[end].entry.length <= buffer_.size())
            length += plan.chunks[end++].entry.length;
        if (end == entry.next) break;
        if (!readAllAt(entry.fd.get(), buffer_.data(), length, plan.chunks[entry.next].offset)) {
            entry.over = true;  // read again whole when it is installed
            return false;
        }
        entry.md5.add(buffer_.data(), length);
        digested_ += length;
        entry.next = end;
    }
    if (entry.next == plan.chunks.size()) {
        plan.md5 = entry.md5.finishHex();
        entry.over = true;
    }
    return entry.next != start;
}

void DeltaDigests::run() {
    for (;;) {
        bool moved = false;
        // advance stands before moved in the condition, so each file gets its turn even after
        // another has moved.
        for (auto& entry : entries_) moved = advance(*entry) || moved;
        std::unique_lock lock(lock_);
        if (stop_.requested()) return;
        if (moved || changed_) {
            changed_ = false;
            continue;
        }
        // Reached only after a round that moved nothing with no new chunk reported, so chunks
        // written before finish are not left behind.
        if (finishing_) return;
        // The time limit lets the loop look at stop_ again, as a stop does not signal wake_ here.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return changed_ || finishing_; });
    }
}
