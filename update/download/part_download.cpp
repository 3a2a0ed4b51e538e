#include "update/download/part_download.h"

#include "core/invariant.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "update/delta_assembly.h"
#include "update/delta_digests.h"
#include "update/download/answer_verdict.h"
#include "update/download/fetch_order.h"
#include "update/game_file_query.h"
#include "update/game_path.h"
#include "update/journal_flusher.h"
#include "update/moved_on.h"
#include "update/size_bounds.h"
#include "update/update_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace {

// Longer than any run: a mirror that lied about a file serves none of it.
constexpr std::chrono::hours kMirrorLeftOut{24};
// The longest the loop leaves the transfers alone, for the watch and a stop.
constexpr std::chrono::milliseconds kLongestPump{100};
// Between two looks of the speed watch at every running transfer.
constexpr std::chrono::milliseconds kWatchInterval{50};
// Between two looks for buffers the disk workers gave back, with nothing in flight.
constexpr std::chrono::milliseconds kBufferLook{1};

}  // namespace

// One transfer in flight: a part's range, or a whole file from a server that
// serves no ranges.
struct PartDownload::Transfer {
    TransferBatch::Id id = 0;
    DownloadPart* part = nullptr;
    bool whole = false;
    PartKind kind = PartKind::Small;
    int slot = 0;
    PartBuffer buffer;
    std::uint64_t capacity = 0;  // bytes the buffer takes
    std::uint64_t received = 0;
    TransferPacer::Start start;
    Clock::time_point started;
    TransferMarks marks;
    // Why the launcher ended it before its answer did, if it did.
    enum class EndedBy { Answer, Overrun, Stall, Crawl, OtherArrived } endedBy = EndedBy::Answer;
    std::string prefix() const { return "Thread " + std::to_string(slot); }
};

PartDownload::PartDownload(DownloadInputs inputs)
    : in_(std::move(inputs)),
      diskSpace_(in_.confirmDiskSpace, in_.stop, in_.log),
      targets_(
          {in_.records, in_.gameFolder, in_.stop, in_.log, diskSpace_, in_.options.descriptorWait, in_.fileDownloaded}),
      servers_(in_.downloadBase, in_.options.mirrors),
      pacer_(servers_.count(),
             {in_.options.connectionsPerServer, in_.options.streamsPerServer, in_.options.startSpacing,
              in_.options.maxBytesPerSecond, in_.options.firstRetryDelay, in_.options.longestRetryDelay}),
      watch_(
          {in_.options.stallLimit, in_.options.slowWindow, in_.options.slowFloor, in_.options.maxBytesPerSecond > 0}) {}

PartDownload::~PartDownload() = default;

std::vector<std::string> PartDownload::serverBases() const {
    std::vector<std::string> bases;
    for (std::size_t server = 0; server < servers_.count(); ++server) bases.push_back(servers_.base(server));
    return bases;
}

std::uint64_t PartDownload::planParts() {
    std::uint64_t alreadyDownloaded = 0;
    const std::string& folder = in_.gameFolder;
    LAUNCHER_INVARIANT(!folder.empty(), "the game folder is set before parts are planned");
    UpdateEngine& records = in_.records;
    // No interval: the lists saved at exit are the only record.
    records.beginJournalGeneration(in_.options.journalInterval.count() > 0 ? folder + kPartsJournalName
                                                                           : std::string());
    std::unordered_map<std::string, bool> plainFolders;
    for (auto& owned : records.files()) {
        FileRecord& record = *owned;
        FetchPlan& plan = record.plan;
        // An archive's length 0 means the server gave none; a file's, that it is empty.
        if (plan.onDisk || (plan.length == 0 && record.inArchive() && !plan.lengthFromFirstPart)) continue;
        const std::string name = downloadName(record);
        const std::string target = listedPath(folder, name);
        // Files of one folder share their answer: each folder is looked at once.
        auto plain = plainFolders.find(parentFolder(target));
        if (plain == plainFolders.end())
            plain = plainFolders.emplace(parentFolder(target), foldersBelowArePlain(folder, target)).first;
        if (!plain->second) {
            in_.log.write("File '" + record.name +
                          "' is not fetched: a folder on its way is a symbolic link or no folder.");
            continue;
        }
        if (record.delta) {
            planDeltaParts(record, target);
            continue;
        }
        if (plan.lengthFromFirstPart) {
            // The rest is planned when the answer tells the length.
            queue_.add(ByteRange::ofLength(0, kPartSize), record);
            record.plannedParts = 1;
            continue;
        }
        if (plan.length == 0) {
            // Nothing to fetch: the download is an empty file, checked and installed as any other.
            if (createFoldersBelow(folder, target) && createPreallocatedFile(target, 0, in_.log))
                record.downloaded = true;
            continue;
        }
        const bool targetExists = fileExists(target);
        const std::uint64_t targetTime = lastWriteTime(target);
        plan.planRanges(kPartSize, [&](const ByteRange& range) {
            auto recordedTime = records.recordedPartTime(name, range);
            if (recordedTime && targetExists && *recordedTime == targetTime) {
                alreadyDownloaded += range.length();
                record.resumed = true;
                // Journalled before this run's first write changes the file's
                // time, so that after a crash the part still counts.
                records.journal().partWritten(name, range, plan.length, {});
                return false;
            }
            if (recordedTime) records.forgetPart(name, range);  // the file changed since it was recorded
            return true;
        });
        for (const ByteRange& range : plan.ranges) queue_.add(range, record);
        record.plannedParts = plan.ranges.size();
        if (plan.ranges.empty()) record.downloaded = true;
    }
    if (in_.store) {
        in_.store->carry(records.files(), kStorePiece, kStoreGap);
        for (const auto& pack : in_.store->packs()) {
            for (const auto& piece : pack->delta->pieces) queue_.add(piece.pack, *pack);
            pack->plannedParts = pack->delta->pieces.size();
        }
    }
    std::vector<FileRecord*> assembled;
    for (auto& owned : records.files())
        if (owned->delta && owned->delta->written && !owned->delta->failed && !owned->delta->oneChunk())
            assembled.push_back(owned.get());
    if (!assembled.empty()) {
        deltaDigests_ = std::make_unique<DeltaDigests>(assembled, folder, in_.stop, in_.progress.digested);
        targets_.setDeltaDigests(deltaDigests_.get());
    }
    records.journal().flush();
    in_.log.write(std::to_string(queue_.size()) + " parts of files have been created");
    return alreadyDownloaded;
}

// The chunks held are written first; each piece of those missing is a part.
void PartDownload::planDeltaParts(FileRecord& record, const std::string& target) {
    DeltaPlan& plan = *record.delta;
    if (plan.fromStore && plan.heldBytes() == 0 && !plan.chunks.empty()) {
        // Nothing held: the file is made by the disk workers as its first chunk arrives.
        plan.written = std::make_unique<std::atomic<bool>[]>(plan.chunks.size());
        record.plannedParts = plan.chunks.size();
        return;
    }
    if (!createFoldersBelow(in_.gameFolder, target)) {
        targets_.failDelta(record, "its download cannot be written");
        return;
    }
    // A delta needs room for the file alone, less than its archive and the
    // copy unpacked from it: a full disk is waited out, never traded for a
    // fallback that needs more.
    while (!assembleHeldChunks(in_.records, record, target, kPartSize)) {
        const int why = errno;
        if (why == ENOSPC || why == EDQUOT) {
            targets_.sayRoomNeeded(record, target, record.size);
            if (diskSpace_.again(why)) continue;
            return;  // the run stops; the next one starts it again
        }
        targets_.failDelta(record, "its download cannot be written");
        return;
    }
    if (plan.fromStore) {
        // Its missing chunks come with the packs of the store.
        record.plannedParts = 0;
        for (std::size_t chunk = 0; chunk < plan.chunks.size(); ++chunk) record.plannedParts += !plan.written[chunk];
    } else {
        for (const auto& piece : plan.pieces) queue_.add(piece.pack, record);
        record.plannedParts = plan.pieces.size();
    }
    if (record.plannedParts == 0) targets_.finishFile(record);
}

// The total of the download phase is what it fetches: a part it will not
// fetch (its file is gone, left out, or no longer assembled from chunks)
// leaves it, so that the meter, which counts what did arrive, ends there. A
// hedge doubles a range counted once; a first part asked without its
// archive's length stands for the whole archive's content.
void PartDownload::leaveOut(const DownloadPart& part) {
    if (part.hedgeOf) return;
    in_.progress.total -= part.file->plan.lengthFromFirstPart ? part.file->size : part.range.length();
}

std::vector<DownloadPart*> PartDownload::partsOf(const FileRecord& file) {
    std::vector<DownloadPart*> parts;
    for (auto& part : queue_.all())
        if (part.file == &file) parts.push_back(&part);
    return parts;
}

void PartDownload::leaveOutUnstored(const FileRecord& file) {
    for (DownloadPart* part : partsOf(file))
        if (!part->stored) leaveOut(*part);
}

std::string PartDownload::urlOf(const FileRecord& file, std::size_t server, bool whole) const {
    const TreeLayout tree = servers_.layout(server);
    if (file.delta && !whole) return tree.urlOf(file.delta->packPath);
    return tree.gameFile(file.archiveName) + gameFileQuery(file);
}

// As many bulk ranges as kept connections: on HTTP/2 the other streams go to small files.
int PartDownload::bulkSlots() const {
    return static_cast<int>(servers_.count()) * std::max(1, in_.options.connectionsPerServer);
}

int PartDownload::totalSlots() const {
    int slots = 0;
    for (std::size_t server = 0; server < servers_.count(); ++server) slots += pacer_.slots(server);
    return slots;
}

void PartDownload::run() {
    LauncherLog& log = in_.log;
    log.write("Starting downloading threads.");
    PartsJournal& journal = in_.records.journal();
    // A crash loses the parts in flight and those finished within about an interval.
    std::optional<JournalFlusher> syncer;
    if (in_.options.journalInterval.count() > 0) syncer.emplace(journal, in_.options.journalInterval);
    batch_ = in_.transport.transferBatch({.connectionsPerServer = in_.options.connectionsPerServer,
                                          .streamsPerConnection = in_.options.streamsPerServer});
    if (!batch_) log.write("Thread 0: Curl init error");
    disk_ = std::make_unique<DiskQueue>(in_.options.diskWorkers, in_.log);
    while (batch_) {
        Clock::time_point now = Clock::now();
        if (in_.stop.requested()) {
            for (auto& [id, transfer] : running_) batch_->end(id);
        } else {
            startDue(now);
        }
        if (running_.empty()) {
            if (in_.stop.requested() || (!queue_.anyWaiting() && wholeRetries_.empty())) break;
            // Only back-offs and the start spacing are left to wait for: what
            // is due and did not start waits for the spacing, or for the disk
            // workers to give buffers back.
            Clock::time_point due = queue_.nextDue();
            for (const auto& [part, at] : wholeRetries_) due = std::min(due, at);
            std::this_thread::sleep_for(
                std::clamp(std::max(due, pacer_.nextSpacedStart()), now + kBufferLook, now + kLongestPump) - now);
            continue;
        }
        for (auto& [id, result] : batch_->pump(kLongestPump)) {
            auto at = running_.find(id);
            if (at == running_.end()) continue;
            std::unique_ptr<Transfer> transfer = std::move(at->second);
            running_.erase(at);
            slotsUsed_[transfer->slot] = false;
            pacer_.ended(transfer->start, result);
            (transfer->kind == PartKind::Bulk ? bulkRunning_ : smallRunning_)--;
            if (transfer->whole)
                settleWhole(*transfer, result);
            else
                settle(*transfer, result);
        }
        watchRunning(Clock::now());
        holdForRate();
    }
    // Parts put back to wait for a server never ran again.
    for (auto& part : queue_.all())
        if (part.waitsForServer) {
            part.waitsForServer = false;
            --in_.progress.serverWaits;
        }
    disk_->drain();
    disk_.reset();
    batch_.reset();
    if (deltaDigests_) deltaDigests_->finish();
    syncer.reset();
    journal.flush();
    log.write("Transfers that opened a connection waited " + std::to_string(pacer_.spacedStarts()) +
              " times for the start spacing.");
    log.write("All threads have shut down.");
}

// Fills the free slots, bulk ranges and small files together.
void PartDownload::startDue(Clock::time_point now) {
    for (auto at = wholeRetries_.begin(); at != wholeRetries_.end();) {
        if (at->second <= now && launch(*at->first, now, true))
            at = wholeRetries_.erase(at);
        else
            ++at;
    }
    bool bulkLeft = true, smallLeft = true;
    auto unwanted = [](const DownloadPart& part) {
        return part.file->gone || (part.file->delta && part.file->delta->failed);
    };
    auto dropped = [this](const DownloadPart& part) { leaveOut(part); };
    while (true) {
        const RunningMix mix{bulkRunning_, smallRunning_, totalSlots(), bulkSlots()};
        const auto kind = nextKind(mix, bulkLeft && queue_.waits(PartKind::Bulk, now),
                                   smallLeft && queue_.waits(PartKind::Small, now));
        if (!kind) return;
        DownloadPart* part = queue_.take(*kind, now, unwanted, dropped);
        if (!part) {
            (*kind == PartKind::Bulk ? bulkLeft : smallLeft) = false;
            continue;
        }
        if (!launch(*part, now, false)) {
            queue_.giveBack(*part);
            return;
        }
    }
}

// Starts part's transfer; false when no server may take it now, or no
// buffer is to be had within the budget.
bool PartDownload::launch(DownloadPart& part, Clock::time_point now, bool whole) {
    FileRecord& file = *part.file;
    // A first part asked without its length holds at most what an archive of its file may.
    const std::uint64_t capacity =
        whole ? file.plan.length
              : (file.plan.lengthFromFirstPart
                     ? std::min(part.range.length(), largestArchiveSize(file.size, file.archiveName))
                     : part.range.length());
    PartBuffer buffer =
        PartBuffer::allocate(std::max<std::uint64_t>(capacity, 1), bufferBytes_, in_.options.bufferBudget);
    if (!buffer) return false;
    const std::size_t server = servers_.pick(part.lastFailedServer);
    TransferPacer::Start start;
    if (!pacer_.hasRoom(server) || !pacer_.tryStart(server, now, start)) {
        servers_.abandon(server);
        return false;
    }
    if (part.waitsForServer) {
        part.waitsForServer = false;
        --in_.progress.serverWaits;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextId_++;
    transfer->part = &part;
    transfer->whole = whole;
    transfer->kind = whole ? PartKind::Bulk : PartQueue::kindOf(part);
    transfer->buffer = std::move(buffer);
    transfer->capacity = capacity;
    transfer->start = start;
    transfer->started = now;
    transfer->marks = TransferMarks(now);
    const auto freeSlot = std::find(slotsUsed_.begin(), slotsUsed_.end(), false);
    transfer->slot = static_cast<int>(freeSlot - slotsUsed_.begin());
    if (freeSlot == slotsUsed_.end())
        slotsUsed_.push_back(true);
    else
        *freeSlot = true;
    (transfer->kind == PartKind::Bulk ? bulkRunning_ : smallRunning_)++;
    const std::string prefix = transfer->prefix();
    if (!whole) {
        in_.log.write(prefix + ": Get part of file '" + file.name + "' range: " + part.range.text());
        in_.log.write(prefix + ": Downloading part.");
    }
    Transfer& running = *transfer;
    const TransferBatch::Id id = transfer->id;
    running_.emplace(id, std::move(transfer));
    batch_->start(
        id,
        {.url = urlOf(file, server, whole),
         .range = whole ? std::string() : part.range.text(),
         .fromOrigin = file.fromOrigin},
        {.sink = [this, &running](const char* data, std::size_t size) { return onData(running, data, size); }});
    return true;
}

// Hands the bytes over to the part's buffer; the disk takes them once the part is whole.
std::size_t PartDownload::onData(Transfer& transfer, const char* data, std::size_t size) {
    // A server that ignores the range sends more than the part holds: refuse
    // the block, which fails the attempt.
    if (size > transfer.capacity - transfer.received) {
        transfer.endedBy = Transfer::EndedBy::Overrun;
        return 0;
    }
    std::memcpy(transfer.buffer.data() + transfer.received, data, size);
    transfer.received += size;
    in_.progress.meter.add(size);
    pacer_.bytesArrived(size, Clock::now());
    return size;
}

// Every transfer is held until the rate allows the bytes that came; the
// servers slow down through TCP meanwhile. The wait is no stall.
void PartDownload::holdForRate() {
    const Clock::time_point from = Clock::now();
    Clock::time_point now = from;
    while (now < pacer_.holdUntil() && !in_.stop.requested()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(pacer_.holdUntil() - now, kLongestPump));
        now = Clock::now();
    }
    if (now == from) return;
    for (auto& [id, transfer] : running_) transfer->marks.shift(now - from);
}

void PartDownload::watchRunning(Clock::time_point now) {
    if (now - lastWatch_ < kWatchInterval) return;
    lastWatch_ = now;
    for (auto& [id, owned] : running_) {
        Transfer& transfer = *owned;
        DownloadPart& part = *transfer.part;
        // The other transfer of a hedged range is being stored.
        if (!transfer.whole && part.primary().won) {
            transfer.endedBy = Transfer::EndedBy::OtherArrived;
            batch_->end(id);
            continue;
        }
        switch (watch_.judge(transfer.marks, transfer.received, now)) {
            case TransferPace::Moving:
                break;
            case TransferPace::Stalled:
                transfer.endedBy = Transfer::EndedBy::Stall;
                batch_->end(id);
                break;
            case TransferPace::Slow:
                // A crawl is asked of another server as well, once; a crawl that goes on is ended.
                if (!transfer.whole && onCrawl(part.hedgeOf != nullptr, part.hedged, servers_.count(),
                                               part.file->plan.lengthFromFirstPart) == CrawlAction::Hedge) {
                    hedge(part, transfer.start.server);
                    transfer.marks.restartSpeedCheck(now, transfer.received);
                } else {
                    transfer.endedBy = Transfer::EndedBy::Crawl;
                    batch_->end(id);
                }
                break;
        }
    }
}

// A range that crawls on server is queued again for another server; the
// first of the two transfers to arrive wins.
void PartDownload::hedge(DownloadPart& part, std::size_t server) {
    part.hedged = true;
    DownloadPart& twin = queue_.add(part.range, *part.file);
    twin.hedgeOf = &part;
    twin.lastFailedServer = server;
    in_.log.write("Part of file '" + part.file->name + "' range: " + part.range.text() + " crawls on " +
                  servers_.base(server) + "; it is asked of another server as well.");
}

// The first part's answer told the archive's length: the part takes its
// true range, and the rest of the file is queued behind the parts planned.
void PartDownload::learnLength(DownloadPart& part, std::uint64_t length, bool fetchedWhole) {
    FileRecord& file = *part.file;
    // Until now the archive counted as its content.
    if (length >= file.size)
        in_.progress.total += length - file.size;
    else
        in_.progress.total -= file.size - length;
    part.range = ByteRange::ofLength(0, std::min(length, kPartSize));
    file.plan.length = length;
    file.plan.lengthFromFirstPart = false;
    file.plannedParts = (length + kPartSize - 1) / kPartSize;
    for (std::uint64_t offset = kPartSize; offset < length; offset += kPartSize) {
        DownloadPart& rest = queue_.add(ByteRange::ofLength(offset, std::min(kPartSize, length - offset)), file);
        rest.taken = fetchedWhole;
    }
}

// After a failure the part waits: as long as a busy server asked, within
// bounds, or longer with each failure of the same part.
void PartDownload::retry(DownloadPart& part, const FetchResult& result, std::size_t server) {
    ++part.failures;
    const Clock::time_point now = Clock::now();
    if (in_.stop.requested()) {
        queue_.putBack(part, now);
        return;
    }
    const bool busy = result.status == 429 || result.status == 503;
    if (busy && result.retryAfter) {
        const auto wait = std::min<std::chrono::seconds>(*result.retryAfter, in_.options.longestServerWait);
        // Meanwhile its parts go to another server: a busy mirror never
        // holds the run while the download server can serve.
        if (server < servers_.count() && servers_.restFor(server, wait)) {
            in_.log.write(servers_.base(server) + " asked to wait " + std::to_string(wait.count()) + " s (HTTP " +
                          std::to_string(result.status) + "); the other servers carry its parts meanwhile.");
            queue_.putBack(part, now);
            return;
        }
        in_.log.write("The server asked to wait " + std::to_string(wait.count()) + " s (HTTP " +
                      std::to_string(result.status) + ").");
        // The run is not stuck while the meter stands still for it.
        if (!part.waitsForServer) {
            part.waitsForServer = true;
            ++in_.progress.serverWaits;
        }
        queue_.putBack(part, now + wait);
        return;
    }
    queue_.putBack(part, pacer_.retryAt(part.failures, now));
}

void PartDownload::settle(Transfer& transfer, const FetchResult& result) {
    LauncherLog& log = in_.log;
    DownloadPart& part = *transfer.part;
    FileRecord& file = *part.file;
    const std::size_t server = transfer.start.server;
    const std::string prefix = transfer.prefix();
    const bool asksLength = file.plan.lengthFromFirstPart;
    const std::uint64_t expectedLength = file.delta ? file.delta->packSize : file.plan.length;
    const AskedPart asked{.range = part.range,
                          .fileLength = asksLength ? std::nullopt : std::optional(expectedLength),
                          .largestLength = largestArchiveSize(file.size, file.archiveName),
                          .contentSize = file.size,
                          .partSize = kPartSize,
                          .asIs = !file.delta && !file.inArchive(),
                          .chunkPack = file.delta != nullptr};
    using EndedBy = Transfer::EndedBy;
    const PartAnswer answer{.result = result,
                            .received = transfer.received,
                            .overran = transfer.endedBy == EndedBy::Overrun,
                            .slow = transfer.endedBy == EndedBy::Crawl,
                            .slowLimit = watch_.slowLimit(),
                            .otherTransferWon = transfer.endedBy == EndedBy::OtherArrived || part.primary().won};
    const PartVerdict verdict = judgeAnswer(asked, answer);
    using Kind = PartVerdict::Kind;
    const auto took = Clock::now() - transfer.started;
    auto dropPart = [&](bool leaves) {
        in_.progress.meter.subtract(transfer.received);
        if (leaves) leaveOut(part);
    };
    auto failPart = [&] {
        // A failed hedge is dropped: the range it doubled goes on.
        if (part.hedgeOf) {
            dropPart(false);
            return;
        }
        in_.records.lastFailedFile.set(file.name);
        in_.progress.meter.subtract(transfer.received);
        retry(part, result, server);
    };
    if (result.failedWith(FetchError::Kind::Setup)) log.write(prefix + ": Curl init error");
    // Known before the rest of an archive is queued, so that its parts are
    // not handed out when the file must come whole.
    if (verdict.kind == Kind::RangeIgnored) servers_.refusesRanges(server);
    if (verdict.kind == Kind::BadLength) {
        servers_.abandon(server);
        // A mirror's word alone leaves no file out: the mirror is left out of
        // the run, and the download server asked.
        if (server != 0) {
            servers_.restFor(server, kMirrorLeftOut);
            part.lastFailedServer = server;
            log.write("File '" + file.name + "' request zip size error on " + servers_.base(server) + ": " +
                      verdict.why + "; that server is left out of this run.");
            failPart();
            return;
        }
        log.write("File '" + file.name + "' request zip size error: " + verdict.why + ".");
        in_.records.lastFailedFile.set(file.name);
        dropPart(true);
        return;
    }
    if (verdict.learnedLength)
        learnLength(part, *verdict.learnedLength, verdict.kind == Kind::RangeIgnored && !servers_.anyAnswersRanges());
    // A file published as it is keeps its name across releases: another
    // length may be a cache's old copy. It is asked once more past the
    // caches; a length the download server itself then gives leaves it out.
    if (verdict.kind == Kind::OtherFile) {
        servers_.abandon(server);
        part.lastFailedServer = server;
        if (!file.fromOrigin.exchange(true)) {
            log.write(prefix + ": part of file '" + file.name + "' failed: " + verdict.why +
                      "; it is asked again past the caches in between.");
            failPart();
            return;
        }
        if (server == 0) {
            log.write("File '" + file.name + "' is left out: the download server holds another file under its name (" +
                      verdict.why + ").");
            in_.records.lastFailedFile.set(file.name);
            dropPart(true);
            return;
        }
        log.write(prefix + ": part of file '" + file.name + "' failed: " + verdict.why + " on " +
                  servers_.base(server) + ".");
        failPart();
        return;
    }
    if (verdict.kind == Kind::Lost) {
        servers_.abandon(server);
        log.write(prefix + ": part of file '" + file.name + "' range: " + part.range.text() +
                  " arrived first from the other server; this transfer is ended.");
        dropPart(false);
        return;
    }
    const bool whole = verdict.kind == Kind::Part;
    // A cancelled transfer says nothing about its server, nor does a range
    // it would not answer about its speed.
    if ((in_.stop.requested() && !whole) || verdict.kind == Kind::RangeIgnored)
        servers_.abandon(server);
    else
        servers_.report(server, whole, transfer.received, took);
    part.lastFailedServer = whole ? SIZE_MAX : server;
    if (whole) {
        part.server = server;
        part.failures = 0;
        part.primary().won = true;
        watch_.finished(transfer.received, took);
        log.write(prefix + ": Part downloaded.");
        auto bytes = std::make_shared<PartBuffer>(std::move(transfer.buffer));
        const std::string from = servers_.base(server);
        disk_->post([this, &part, bytes, prefix, from] {
            if (part.file->delta)
                targets_.storeChunks(prefix, part, bytes->data(), from);
            else
                targets_.storePart(prefix, part, bytes->data());
        });
        return;
    }
    if (verdict.kind == Kind::RangeIgnored) {
        log.write(prefix + ": " + servers_.base(server) + " answered the range " + part.range.text() + " of file '" +
                  file.name + "' with the whole file: it does not serve ranges.");
        if (servers_.anyAnswersRanges()) {
            failPart();
            return;
        }
        if (file.delta) {
            targets_.failDelta(file, "no server answers ranges of its chunk pack");
            dropPart(true);
            return;
        }
        in_.progress.meter.subtract(transfer.received);
        startWhole(part);
        return;
    }
    if (answer.overran)
        log.write(prefix + ": part of file '" + file.name + "' range: " + part.range.text() +
                  " got more bytes than the range holds; the server ignored the range.");
    log.write(prefix + ": part of file '" + file.name + "' failed: " + verdict.why +
              (servers_.count() > 1 ? " on " + servers_.base(server) : std::string()) + ".");
    if (verdict.kind == Kind::Gone) {
        // A mirror may lag behind; the file is gone once every server says so.
        part.goneOn |= server < 64 ? serverBit(server) : ~std::uint64_t{0};
        const std::uint64_t all =
            servers_.count() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << servers_.count()) - 1;
        if ((part.goneOn & all) == all) {
            if (file.delta) {
                targets_.failDelta(file, "its chunk pack " + file.delta->packPath + ": " + verdict.why);
            } else {
                markGone(file, result.status, log, prefix);
            }
            dropPart(true);
            return;
        }
    }
    failPart();
}

// No server answers ranges: the file comes in one transfer. An interrupted
// one starts again from the beginning. Every part of the file is its from here on.
void PartDownload::startWhole(DownloadPart& part) {
    FileRecord& file = *part.file;
    if (std::find(wholeFiles_.begin(), wholeFiles_.end(), &file) != wholeFiles_.end()) return;
    wholeFiles_.push_back(&file);
    std::uint64_t unstored = 0;
    for (DownloadPart* other : partsOf(file)) {
        other->taken = true;
        if (!other->stored && !other->hedgeOf) unstored += other->range.length();
    }
    if (file.plan.length > in_.options.wholeFileLimit) {
        in_.log.write("Thread 0: file '" + file.name + "' is not fetched: " + servers_.base(part.lastFailedServer) +
                      " does not serve byte ranges, and at " + std::to_string(file.plan.length) +
                      " bytes the file is too large to fetch in one piece.");
        in_.records.lastFailedFile.set(file.name);
        leaveOutUnstored(file);
        return;
    }
    in_.log.write("Thread 0: fetching file '" + file.name + "' whole, in one transfer.");
    // Its bytes are counted again as the whole file arrives: those on the
    // meter already (parts stored, or resumed from an earlier launch) leave it.
    in_.progress.meter.subtract(file.plan.length - unstored);
    wholeRetries_.emplace_back(&part, Clock::time_point{});
}

void PartDownload::settleWhole(Transfer& transfer, const FetchResult& result) {
    DownloadPart& part = *transfer.part;
    FileRecord& file = *part.file;
    const std::size_t server = transfer.start.server;
    const std::string prefix = transfer.prefix();
    servers_.abandon(server);
    if (result.ok() && transfer.endedBy == Transfer::EndedBy::Answer && transfer.received == file.plan.length) {
        file.servedBy |= serverBit(server);
        auto bytes = std::make_shared<PartBuffer>(std::move(transfer.buffer));
        disk_->post([this, &file, bytes, prefix, parts = partsOf(file)] {
            if (targets_.storeWhole(prefix, file, bytes->data(), parts)) return;
            in_.log.write(prefix + ": file '" + file.name + "' fetched whole cannot be written.");
            for (DownloadPart* other : parts)
                if (!other->stored && !other->hedgeOf) in_.progress.total -= other->range.length();
        });
        return;
    }
    in_.progress.meter.subtract(transfer.received);
    if (answerSaysMovedOn(result.status)) {
        // The parts on disk went off the meter with the rest.
        in_.progress.total -= file.plan.length;
        markGone(file, result.status, in_.log, prefix);
        return;
    }
    in_.log.write(prefix + ": file '" + file.name + "' fetched whole failed: " +
                  (result.failedWith(FetchError::Kind::Status) ? "HTTP " + std::to_string(result.status)
                   : result.ok() ? "the answer held " + std::to_string(transfer.received) + " of its " +
                                       std::to_string(file.plan.length) + " bytes"
                                 : result.reason()) +
                  ".");
    in_.records.lastFailedFile.set(file.name);
    if (in_.stop.requested()) return;
    ++part.failures;
    wholeRetries_.emplace_back(&part, pacer_.retryAt(part.failures, Clock::now()));
}
