#include "update/part_download.h"

#include "core/back_off.h"
#include "core/worker_thread.h"
#include "net/transport.h"
#include "platform/descriptor_io.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "update/chunk_decoder.h"
#include "update/delta_assembly.h"
#include "update/game_file_query.h"
#include "update/game_path.h"
#include "update/journal_flusher.h"
#include "update/moved_on.h"
#include "update/server_file_list.h"
#include "update/size_bounds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct PartDownload::Transfer {
    PartDownload& phase;
    DownloadPart& part;
    int thread;
    std::size_t server = SIZE_MAX;  // SIZE_MAX: a whole file's, which has no hedge
    bool overran = false;
    bool slow = false;
    bool lost = false;
};

// Longer than any run: a mirror that lied about a file serves none of it.
constexpr std::chrono::hours kMirrorLeftOut{24};

std::uint64_t serverBit(std::size_t server) { return server < 64 ? std::uint64_t{1} << server : 0; }

std::vector<std::string> PartDownload::serverBases() const {
    std::vector<std::string> bases;
    for (std::size_t server = 0; server < servers_.count(); ++server) bases.push_back(servers_.base(server));
    return bases;
}

std::string downloadName(const FileRecord& record) {
    return record.inArchive() ? record.archiveName : record.name + ".part";
}

UniqueFd createPreallocatedFile(const std::string& path, std::uint64_t size, LauncherLog& log) {
    UniqueFd fd = openForWriting(path);
    if (!fd) {
        log.write("Cannot create file '" + path + "'");
        return fd;
    }
    // Existing content stays: parts written by an earlier launch are kept.
    if (!presize(fd.get(), size)) return {};
    return fd;
}

PartDownload::PartDownload(UpdateEngine& engine, Hooks hooks, DownloadOptions options)
    : engine_(engine),
      state_(engine.state()),
      hooks_(std::move(hooks)),
      options_(options),
      diskSpace_(hooks_.confirmDiskSpace, engine.runStop(), engine.log()),
      limiter_(options.maxBytesPerSecond),
      servers_(engine.state().endpoints.downloadBaseUrl.get(), options.mirrors) {
    slowLimit_ = options.maxBytesPerSecond > 0 ? 0 : options.slowFloor;
}

std::uint64_t PartDownload::planParts() {
    std::uint64_t alreadyDownloaded = 0;
    const std::string folder = state_.endpoints.gameFolder.get();
    LAUNCHER_INVARIANT(!folder.empty(), "the game folder is set before parts are planned");
    // No interval: the lists saved at exit are the only record.
    engine_.beginJournalGeneration(options_.journalInterval.count() > 0 ? folder + kPartsJournalName : std::string());
    for (auto& owned : engine_.files()) {
        FileRecord& record = *owned;
        FetchPlan& plan = record.plan;
        // An archive's length 0 means the server gave none; a file's, that it is empty.
        if (plan.onDisk || (plan.length == 0 && record.inArchive() && !plan.lengthFromFirstPart)) continue;
        const std::string name = downloadName(record);
        const std::string target = listedPath(folder, name);
        if (!foldersBelowArePlain(folder, target)) {
            engine_.log().write("File '" + record.name +
                                "' is not fetched: a folder on its way is a symbolic link or no folder.");
            continue;
        }
        if (record.delta) {
            planDeltaParts(record, target);
            continue;
        }
        if (plan.lengthFromFirstPart) {
            // The rest is planned when the answer tells the length.
            DownloadPart& part = parts_.emplace_back();
            part.range = ByteRange::ofLength(0, kPartSize);
            part.checkTime = steadyNowNs();
            part.file = &record;
            record.plannedParts = 1;
            ++lengthsAwaited_;
            continue;
        }
        if (plan.length == 0) {
            // Nothing to fetch: the download is an empty file, checked and installed as any other.
            if (createFoldersBelow(folder, target) && createPreallocatedFile(target, 0, engine_.log()))
                record.downloaded = true;
            continue;
        }
        const bool targetExists = fileExists(target);
        const std::uint64_t targetTime = lastWriteTime(target);
        plan.planRanges(kPartSize, [&](const ByteRange& range) {
            auto recordedTime = engine_.recordedPartTime(name, range);
            if (recordedTime && targetExists && *recordedTime == targetTime) {
                alreadyDownloaded += range.length();
                record.resumed = true;
                // Journalled before this run's first write changes the file's
                // time, so that after a crash the part still counts.
                engine_.journal().partWritten(name, range, plan.length, {});
                return false;
            }
            if (recordedTime) engine_.forgetPart(name, range);  // the file changed since it was recorded
            return true;
        });
        for (const ByteRange& range : plan.ranges) {
            DownloadPart& part = parts_.emplace_back();
            part.range = range;
            part.checkTime = steadyNowNs();
            part.file = &record;
        }
        record.plannedParts = plan.ranges.size();
        if (plan.ranges.empty()) record.downloaded = true;
    }
    std::vector<FileRecord*> assembled;
    for (auto& owned : engine_.files())
        if (owned->delta && owned->delta->written && !owned->delta->failed) assembled.push_back(owned.get());
    if (!assembled.empty()) deltaDigests_ = std::make_unique<DeltaDigests>(assembled, folder, state_);
    engine_.journal().flush();
    engine_.log().write(std::to_string(parts_.size()) + " parts of files have been created");
    return alreadyDownloaded;
}

void PartDownload::sayRoomNeeded(const FileRecord& file, const std::string& target, std::uint64_t bytes) {
    const auto free = freeSpaceAt(parentFolder(target));
    engine_.log().write("File '" + file.name + "': its download needs " + std::to_string(bytes) + " bytes" +
                        (free ? ", and " + std::to_string(*free) + " are free on its disk" : "") +
                        "; waiting for room.");
}

// The chunks held are written first; each piece of those missing is a part.
void PartDownload::planDeltaParts(FileRecord& record, const std::string& target) {
    const std::string folder = state_.endpoints.gameFolder.get();
    if (!createFoldersBelow(folder, target)) {
        failDelta(record, "its download cannot be written");
        return;
    }
    // A delta needs room for the file alone, less than its archive and the
    // copy unpacked from it: a full disk is waited out, never traded for a
    // fallback that needs more.
    while (!assembleHeldChunks(engine_, record, target, kPartSize)) {
        const int why = errno;
        if (why == ENOSPC || why == EDQUOT) {
            sayRoomNeeded(record, target, record.size);
            if (diskSpace_.again(why)) continue;
            return;  // the run stops; the next one starts it again
        }
        failDelta(record, "its download cannot be written");
        return;
    }
    for (const auto& piece : record.delta->pieces) {
        DownloadPart& part = parts_.emplace_back();
        part.range = piece.pack;
        part.checkTime = steadyNowNs();
        part.file = &record;
    }
    record.plannedParts = record.delta->pieces.size();
    if (record.plannedParts == 0) finishFile(record);
}

// The chunk path of a file is given up, once, for its whole archive; the
// run fetches that once this download phase is over.
void PartDownload::failDelta(FileRecord& file, const std::string& why) {
    if (file.delta->failed.exchange(true)) return;
    engine_.log().write("File '" + file.name + "': " + why + "; it is fetched whole instead of in chunks.");
}

// The total of the download phase is what it fetches: a part it will not
// fetch (its file is gone, left out, or no longer assembled from chunks)
// leaves it, so that the meter, which counts what did arrive, ends there. A
// hedge doubles a range counted once; a first part asked without its
// archive's length stands for the whole archive's content.
void PartDownload::leaveOut(const DownloadPart& part) {
    if (part.hedgeOf) return;
    state_.progress.total -= part.file->plan.lengthFromFirstPart ? part.file->size : part.range.length();
}

// Every part of file not on disk; the caller holds partsLock_.
void PartDownload::leaveOutUnstored(const FileRecord& file) {
    for (const auto& part : parts_)
        if (part.file == &file && !part.stored) leaveOut(part);
}

PartBuffer PartDownload::acquirePartBuffer() {
    while (!state_.stops.cancelTransfers) {
        if (auto buffer = PartBuffer::allocate(kPartSize, partBufferBytes_, options_.bufferBudget)) return buffer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

std::size_t PartDownload::onPartData(const char* data, std::size_t size, Transfer& transfer) {
    DownloadPart& part = transfer.part;
    // A server that ignores the range sends more than the part holds: refuse
    // the block, which fails the attempt.
    if (size > part.range.length() - part.received) {
        transfer.overran = true;
        return 0;
    }
    std::memcpy(part.buffer + part.received, data, size);
    part.received += size;
    transfer.phase.state_.progress.meter.add(size);
    transfer.phase.waitForRate(size);
    return size;
}

// Holding the transfer in its callback slows the server through TCP. The
// bytes that made it wait count as progress, so the wait is no stall.
void PartDownload::waitForRate(std::size_t bytes) {
    auto wait = limiter_.take(bytes);
    if (wait.count() > 0) waitUnlessCancelled(wait);
}

int PartDownload::onPartProgress(Transfer& transfer) {
    DownloadPart& part = transfer.part;
    PartDownload& phase = transfer.phase;
    // The other transfer of a hedged range is being stored.
    if (transfer.server != SIZE_MAX && part.primary().won) {
        transfer.lost = true;
        return 1;
    }
    std::int64_t now = steadyNowNs();
    std::int64_t elapsedMs = (now - part.checkTime) / 1000000;
    bool cancelled = phase.state_.stops.cancelTransfers;
    if (elapsedMs > phase.options_.stallLimit.count() || cancelled) {
        if (part.received == part.receivedAtCheck || cancelled) return 1;
        part.checkTime = now;
        part.receivedAtCheck = part.received;
    }
    // A trickle keeps clear of the stall check but would hold the part for hours.
    const std::int64_t window = std::chrono::nanoseconds(phase.options_.slowWindow).count();
    if (window > 0 && now - part.speedCheckTime >= window) {
        const double seconds = static_cast<double>(now - part.speedCheckTime) / 1e9;
        const double rate = static_cast<double>(part.received - part.receivedAtSpeedCheck) / seconds;
        // A crawl is asked of another server as well, once; a crawl that
        // goes on is ended.
        if (rate < static_cast<double>(phase.slowLimit_.load()) &&
            (transfer.server == SIZE_MAX || !phase.hedge(part, transfer.server))) {
            transfer.slow = true;
            return 1;
        }
        part.speedCheckTime = now;
        part.receivedAtSpeedCheck = part.received;
    }
    return 0;
}

void PartDownload::noteFinishedRate(std::uint64_t bytes, std::chrono::nanoseconds took) {
    constexpr std::size_t kKept = 64;
    const double seconds = std::max(1e-6, std::chrono::duration<double>(took).count());
    std::lock_guard rates(ratesLock_);
    if (finishedRates_.size() == kKept) finishedRates_.erase(finishedRates_.begin());
    finishedRates_.push_back(static_cast<double>(bytes) / seconds);
    std::vector<double> sorted = finishedRates_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // The launcher's own rate limit slows every transfer: no floor under it.
    const double floor = options_.maxBytesPerSecond > 0 ? 0.0 : static_cast<double>(options_.slowFloor);
    slowLimit_ = static_cast<std::uint64_t>(std::max(floor, median / 4));
}

// Takes a transfer slot and the server for part. A transfer that will open
// a connection waits its turn behind the spacing, which spares the server a
// burst of handshakes; one that a kept connection carries starts at once.
// kept, when given, tells whether a kept connection was taken.
std::size_t PartDownload::startTransfer(DownloadPart& part, bool* kept) {
    while (activeTransfers_ >= kDownloadThreads) {
        if (state_.stops.cancelTransfers) return SIZE_MAX;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ++activeTransfers_;
    const std::size_t server = servers_.pick(part.lastFailedServer);
    bool took = takeKeptConnection(server);
    if (!took) {
        std::lock_guard spacing(transferStartLock_);
        // One may have come back while this thread waited for its turn, or
        // while it slept; a transfer that takes one opens nothing.
        took = takeKeptConnection(server);
        if (!took) {
            std::this_thread::sleep_for(options_.startSpacing);
            took = takeKeptConnection(server);
            if (!took) ++spacedStarts_;
        }
    }
    if (kept) *kept = took;
    return server;
}

// A transfer started and then not made: its slot, its pick and the kept
// connection it took are given back.
void PartDownload::cancelStart(std::size_t server, bool kept) {
    servers_.abandon(server);
    --activeTransfers_;
    if (!kept) return;
    std::lock_guard connections(connectionsLock_);
    ++idleConnections_[server];
}

bool PartDownload::takeKeptConnection(std::size_t server) {
    std::lock_guard connections(connectionsLock_);
    if (idleConnections_[server] == 0) return false;
    --idleConnections_[server];
    return true;
}

// A completed answer leaves its connection in the share for the next
// transfer; one that had to open a connection shows the share held fewer
// than counted (the server closed them).
void PartDownload::endTransfer(std::size_t server, const FetchResult& result) {
    --activeTransfers_;
    std::lock_guard connections(connectionsLock_);
    int& idle = idleConnections_[server];
    if (result.connectionsOpened > 0) idle = 0;
    if (result.ok() && idle < kDownloadThreads) ++idle;
}

// One attempt at one part: Done when all its bytes arrived, Skipped when the
// run was cancelled before the transfer started.
PartDownload::Attempt PartDownload::fetchPart(int thread, DownloadPart& part, FetchResult& result) {
    LauncherLog& log = engine_.log();
    const std::string prefix = "Thread " + std::to_string(thread);
    log.write(prefix + ": Downloading part.");
    if (state_.stops.cancelTransfers) return Attempt::Skipped;
    bool kept = false;
    const std::size_t server = startTransfer(part, &kept);
    if (server == SIZE_MAX) return Attempt::Skipped;
    // A part is claimed before its transfer waits for a slot and its turn;
    // another transfer may have found the file gone meanwhile. The server
    // would only answer 404 again: nothing of a dropped file is asked for.
    if (part.file->gone) {
        cancelStart(server, kept);
        return Attempt::Gone;
    }
    part.received = 0;
    part.receivedAtCheck = 0;
    part.receivedAtSpeedCheck = 0;
    part.checkTime = part.speedCheckTime = steadyNowNs();
    Transfer transfer{*this, part, thread, server};
    const auto started = MirrorChoice::Clock::now();
    const TreeLayout tree = servers_.layout(server);
    const std::string url = part.file->delta ? tree.urlOf(part.file->delta->packPath)
                                             : tree.gameFile(part.file->archiveName) + gameFileQuery(*part.file);
    result = transport().downloadRange(
        {.url = url, .range = part.range.text(), .fromOrigin = part.file->fromOrigin},
        [&transfer](const char* data, std::size_t size) { return onPartData(data, size, transfer); },
        [&transfer](std::uint64_t, std::uint64_t) { return onPartProgress(transfer) == 0; }, share_.get());
    // An answer that says the file is gone keeps its slot until the file is
    // marked gone below: every other transfer that asks for the file then
    // holds its slot beside this one, so they are never more than run at once.
    struct SlotUntilReturn {
        PartDownload& phase;
        std::size_t server;
        const FetchResult& result;
        bool held;
        ~SlotUntilReturn() {
            if (held) phase.endTransfer(server, result);
        }
    } slot{*this, server, result, answerSaysMovedOn(result.status)};
    if (!slot.held) endTransfer(server, result);
    FileRecord& file = *part.file;
    const bool rangeIgnored = result.failedWith(FetchError::Kind::Status) && result.status == 200;
    // Known before the rest of an archive is queued, so that its parts are
    // not handed to other threads when the file must come whole.
    if (rangeIgnored) servers_.refusesRanges(server);
    if (file.plan.lengthFromFirstPart && (result.ok() || rangeIgnored)) {
        const auto total = result.length;
        if (!total || *total == 0 || *total > largestArchiveSize(file.size, file.archiveName)) {
            const std::string why = total ? "the server's length " + std::to_string(*total) + " is no archive's of " +
                                                std::to_string(file.size) + " bytes"
                                          : std::string("the server sent no length");
            servers_.abandon(server);
            // A mirror's word alone leaves no file out: the mirror is left
            // out of the run, and the download server asked.
            if (server != 0) {
                servers_.restFor(server, kMirrorLeftOut);
                part.lastFailedServer = server;
                log.write("File '" + file.name + "' request zip size error on " + servers_.base(server) + ": " + why +
                          "; that server is left out of this run.");
                return Attempt::Failed;
            }
            log.write("File '" + file.name + "' request zip size error: " + why + ".");
            engine_.lastFailedFile.set(file.name);
            return Attempt::LeftOut;
        }
        // A short answer teaches nothing: the part is asked again whole.
        if (rangeIgnored || part.received == std::min(*total, kPartSize))
            learnLength(part, *total, rangeIgnored && !servers_.anyAnswersRanges());
    }
    // A server whose file has another length serves another file.
    const std::uint64_t expectedLength = file.delta ? file.delta->packSize : file.plan.length;
    const bool otherFile = result.ok() && result.length && *result.length != expectedLength;
    // A file published as it is keeps its name across releases: another
    // length may be a cache's old copy. It is asked once more past the
    // caches; a length the download server itself then gives leaves it out.
    if (otherFile && !file.delta && !file.inArchive()) {
        const std::string lengths =
            "its file there holds " + std::to_string(*result.length) + " bytes, not " + std::to_string(expectedLength);
        servers_.abandon(server);
        if (!file.fromOrigin.exchange(true)) {
            log.write(prefix + ": part of file '" + file.name + "' failed: " + lengths +
                      "; it is asked again past the caches in between.");
            return Attempt::Failed;
        }
        if (server == 0) {
            log.write("File '" + file.name + "' is left out: the download server holds another file under its name (" +
                      lengths + ").");
            engine_.lastFailedFile.set(file.name);
            return Attempt::LeftOut;
        }
    }
    bool whole = result.ok() && !otherFile && part.received == part.range.length();
    // Of a hedged range's two transfers, the first to arrive is stored.
    if (transfer.lost || (whole && part.primary().won.exchange(true))) {
        servers_.abandon(server);
        log.write(prefix + ": part of file '" + part.file->name + "' range: " + part.range.text() +
                  " arrived first from the other server; this transfer is ended.");
        return Attempt::Lost;
    }
    // A cancelled transfer says nothing about its server, nor does a range
    // it would not answer about its speed.
    if ((state_.stops.cancelTransfers && !whole) || rangeIgnored)
        servers_.abandon(server);
    else
        servers_.report(server, whole, part.received, MirrorChoice::Clock::now() - started);
    part.lastFailedServer = whole ? SIZE_MAX : server;
    if (whole) {
        part.server = server;
        noteFinishedRate(part.received, MirrorChoice::Clock::now() - started);
        return Attempt::Done;
    }
    if (rangeIgnored) {
        log.write(prefix + ": " + servers_.base(server) + " answered the range " + part.range.text() + " of file '" +
                  part.file->name + "' with the whole file: it does not serve ranges.");
        if (servers_.anyAnswersRanges()) return Attempt::Failed;
        if (file.delta) {
            failDelta(file, "no server answers ranges of its chunk pack");
            return Attempt::LeftOut;
        }
        fetchWhole(thread, part);
        return Attempt::NoRanges;
    }
    std::string why = transfer.slow ? "slower than " + std::to_string(slowLimit_.load()) + " bytes a second"
                      : otherFile   ? "its file there holds " + std::to_string(*result.length) + " bytes, not " +
                                        std::to_string(expectedLength)
                      : result.failedWith(FetchError::Kind::Status) ? "HTTP " + std::to_string(result.status)
                      : result.ok() ? "the answer held " + std::to_string(part.received) + " of its " +
                                          std::to_string(part.range.length()) + " bytes"
                                    : result.reason();
    if (result.failedWith(FetchError::Kind::Setup)) log.write(prefix + ": Curl init error");
    if (transfer.overran)
        log.write(prefix + ": part of file '" + part.file->name + "' range: " + part.range.text() +
                  " got more bytes than the range holds; the server ignored the range.");
    log.write(prefix + ": part of file '" + part.file->name + "' failed: " + why +
              (servers_.count() > 1 ? " on " + servers_.base(server) : std::string()) + ".");
    // A chunk pack that is missing or of another length is no pack of this
    // version: once no server has it, the whole archive is fetched, not a
    // release followed.
    const bool packMissing = file.delta && (otherFile || answerSaysMovedOn(result.status));
    if (packMissing || answerSaysMovedOn(result.status)) {
        // A mirror may lag behind; the file is gone once every server says so.
        part.goneOn |= server < 64 ? serverBit(server) : ~std::uint64_t{0};
        const std::uint64_t all =
            servers_.count() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << servers_.count()) - 1;
        if ((part.goneOn & all) == all) {
            if (packMissing) {
                failDelta(file, "its chunk pack " + file.delta->packPath + ": " + why);
                return Attempt::LeftOut;
            }
            markGone(*part.file, result.status, log, prefix);
            return Attempt::Gone;
        }
    }
    return Attempt::Failed;
}

// The first part's answer told the archive's length: the part takes its
// true range, and the rest of the file is queued behind the parts planned.
void PartDownload::learnLength(DownloadPart& part, std::uint64_t length, bool fetchedWhole) {
    FileRecord& file = *part.file;
    // Until now the archive counted as its content.
    if (length >= file.size)
        state_.progress.total += length - file.size;
    else
        state_.progress.total -= file.size - length;
    part.range = ByteRange::ofLength(0, std::min(length, kPartSize));
    file.plan.length = length;
    file.plan.lengthFromFirstPart = false;
    std::lock_guard claiming(partsLock_);
    file.plannedParts = (length + kPartSize - 1) / kPartSize;
    for (std::uint64_t offset = kPartSize; offset < length; offset += kPartSize) {
        DownloadPart& rest = parts_.emplace_back();
        rest.range = ByteRange::ofLength(offset, std::min(kPartSize, length - offset));
        rest.checkTime = steadyNowNs();
        rest.file = &file;
        rest.taken = fetchedWhole;
    }
    partsAdded_.notify_all();
}

// A range that crawls on server is queued again for another server; the
// first of the two transfers to arrive wins. False when there is no other
// server, or the range was hedged already.
bool PartDownload::hedge(DownloadPart& part, std::size_t server) {
    // A first part still to tell its archive's length is not doubled: its range may yet change.
    if (part.hedgeOf || servers_.count() < 2 || part.file->plan.lengthFromFirstPart || part.hedged.exchange(true))
        return false;
    std::lock_guard claiming(partsLock_);
    DownloadPart& twin = parts_.emplace_back();
    twin.range = part.range;
    twin.checkTime = steadyNowNs();
    twin.file = part.file;
    twin.hedgeOf = &part;
    twin.lastFailedServer = server;
    engine_.log().write("Part of file '" + part.file->name + "' range: " + part.range.text() + " crawls on " +
                        servers_.base(server) + "; it is asked of another server as well.");
    partsAdded_.notify_all();
    return true;
}

// The first part of an archive asked without its length will not be asked
// again: threads waiting for the parts it might add may end.
void PartDownload::lengthSettled() {
    std::lock_guard claiming(partsLock_);
    --lengthsAwaited_;
    partsAdded_.notify_all();
}

void PartDownload::waitUnlessCancelled(std::chrono::nanoseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!state_.stops.cancelTransfers && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(),
                                                                       std::chrono::milliseconds(100)));
}

// A busy server's Retry-After is honoured, within bounds; any other failure
// waits longer with each failure of the same part.
void PartDownload::waitAfterFailure(DownloadPart& part, const FetchResult& result) {
    ++part.failures;
    if (state_.stops.cancelTransfers) return;
    const bool busy = result.status == 429 || result.status == 503;
    if (busy && result.retryAfter) {
        const auto wait = std::min<std::chrono::seconds>(*result.retryAfter, options_.longestServerWait);
        const std::size_t server = part.lastFailedServer;
        // Meanwhile its parts go to another server: a busy mirror never
        // holds the run while the download server can serve.
        if (server < servers_.count() && servers_.restFor(server, wait)) {
            engine_.log().write(servers_.base(server) + " asked to wait " + std::to_string(wait.count()) + " s (HTTP " +
                                std::to_string(result.status) + "); the other servers carry its parts meanwhile.");
            return;
        }
        engine_.log().write("The server asked to wait " + std::to_string(wait.count()) + " s (HTTP " +
                            std::to_string(result.status) + ").");
        ++state_.progress.serverWaits;
        waitUnlessCancelled(wait);
        --state_.progress.serverWaits;
        return;
    }
    waitUnlessCancelled(backOff(part.failures, options_.firstRetryDelay, options_.longestRetryDelay));
}

// Creates the file the parts of file are written into, once. False when it
// cannot be had: the run is stopping, or the name can never be created.
bool PartDownload::openTarget(const std::string& prefix, FileRecord& file) {
    LauncherLog& log = engine_.log();
    const std::string name = downloadName(file);
    std::lock_guard creating(fileCreateLock_);
    while (!file.handle.isOpen() && !state_.stops.cancelTransfers) {
        std::string target = listedPath(state_.endpoints.gameFolder.get(), name);
        if (!createFoldersBelow(state_.endpoints.gameFolder.get(), target)) {
            log.write(prefix + ": Cannot create file '" + target +
                      "': a folder on its way is a symbolic link or no folder.");
            return false;
        }
        if (UniqueFd fd = createPreallocatedFile(target, file.plan.length, log)) {
            file.handle.adopt(std::move(fd));
            break;
        }
        // No amount of freed space helps these: no disk question.
        if (errno == ENAMETOOLONG) {
            log.write(prefix + ": Cannot create file '" + target + "': its name is too long for the file system.");
            return false;
        }
        if (errno == ELOOP) {
            log.write(prefix + ": Cannot create file '" + target + "': it is a symbolic link.");
            return false;
        }
        if (errno == EMFILE || errno == ENFILE) {
            // The journal's held descriptors are the ones this run can give back.
            log.write(prefix + ": Cannot create file '" + target +
                      "': " + (errno == EMFILE ? "the launcher's" : "the system's") +
                      " limit of open files is reached; waiting for descriptors to be released.");
            engine_.journal().flush();
            waitUnlessCancelled(options_.descriptorWait);
            continue;
        }
        const int why = errno;
        sayRoomNeeded(file, target, file.plan.length);
        if (!diskSpace_.again(why)) return false;
    }
    if (file.handle.isOpen()) diskSpace_.wrote();
    return file.handle.isOpen();
}

// The file's last part is on disk.
void PartDownload::finishFile(FileRecord& file) {
    file.handle.close();
    file.downloaded = true;
    // A file fetched unpacked keeps its records until the run has checked
    // it and put it in place, which an interrupted run may not reach.
    if (file.inArchive()) engine_.finishDownload(downloadName(file), true);
    if (hooks_.fileDownloaded) hooks_.fileDownloaded(file);
}

void PartDownload::storePart(int thread, DownloadPart& part, std::size_t& next) {
    LauncherLog& log = engine_.log();
    FileRecord& file = *part.file;
    const std::string prefix = "Thread " + std::to_string(thread);
    const std::string name = downloadName(file);
    log.write(prefix + ": Part downloaded.");
    if (part.stored || file.downloaded) return;  // a whole-file fetch took the file over
    if (!openTarget(prefix, file)) return;
    if (file.delta) {
        storeChunks(prefix, part, next);
        return;
    }
    LAUNCHER_INVARIANT(part.range.last < file.plan.length && part.received == part.range.length(),
                       "a part is written whole and inside its file");
    // Written at its place: a write that landed partly is written again over itself.
    while (!file.handle.writeAt(part.buffer, part.received, part.range.first)) {
        // A whole-file fetch that took the file over has written it all.
        if (state_.stops.cancelTransfers || part.stored || file.downloaded) return;
        const int why = errno;
        log.write(prefix + ": Write part errror: " + std::to_string(why));
        if (!diskSpace_.again(why)) return;
    }
    diskSpace_.wrote();
    engine_.recordPart(name, part.range);
    engine_.journal().partWritten(name, part.range, file.plan.length, file.handle.duplicate());
    file.servedBy |= serverBit(part.server);
    part.stored = true;
    ++next;
    if (file.partsDone.fetch_add(1) + 1 < file.plannedParts) return;
    finishFile(file);
}

// A piece of a chunk pack: each chunk is checked and written where it
// belongs in the file, and recorded on its own, so an interrupted delta
// keeps every chunk it wrote.
void PartDownload::storeChunks(const std::string& prefix, DownloadPart& part, std::size_t& next) {
    FileRecord& file = *part.file;
    DeltaPlan& plan = *file.delta;
    const std::string name = downloadName(file);
    const DeltaPlan::Piece* piece = plan.pieceAt(part.range.first);
    LAUNCHER_INVARIANT(piece && piece->pack == part.range && part.received == part.range.length(),
                       "a part of a delta is one of its pieces, whole");
    file.servedBy |= serverBit(part.server);
    if (plan.failed) return;
    thread_local ChunkDecoder decoder;
    bool stopped = false;
    const std::string damage = decoder.decode(
        plan, *piece, part.buffer,
        [&](std::size_t chunk, std::string_view bytes) {
            const ByteRange range = plan.fileRange(chunk);
            while (!file.handle.writeAt(bytes.data(), bytes.size(), range.first)) {
                if (state_.stops.cancelTransfers || plan.failed) return false;
                const int why = errno;
                engine_.log().write(prefix + ": Write part errror: " + std::to_string(why));
                if (!diskSpace_.again(why)) return false;
            }
            diskSpace_.wrote();
            engine_.recordPart(name, range);
            engine_.journal().partWritten(name, range, file.plan.length, file.handle.duplicate());
            deltaDigests_->chunkWritten(file, chunk);
            return true;
        },
        stopped);
    if (stopped) return;
    if (!damage.empty()) {
        // The bytes are not the pack the index describes: a server serves
        // another file under its name, or the index lies.
        file.damaged = true;
        failDelta(file, "its chunk pack from " + servers_.base(part.server) + " is damaged: " + damage);
        return;
    }
    part.stored = true;
    ++next;
    if (file.partsDone.fetch_add(1) + 1 < file.plannedParts) return;
    finishFile(file);
}

// No server answers ranges: the file comes in one transfer, written as it
// arrives. An interrupted one starts again from the beginning. Every part of
// the file is this thread's from here on.
void PartDownload::fetchWhole(int thread, DownloadPart& part) {
    LauncherLog& log = engine_.log();
    FileRecord& file = *part.file;
    const std::string prefix = "Thread " + std::to_string(thread);
    {
        std::lock_guard whole(wholeLock_);
        if (std::find(wholeFiles_.begin(), wholeFiles_.end(), &file) != wholeFiles_.end()) return;
        wholeFiles_.push_back(&file);
    }
    {
        std::lock_guard claiming(partsLock_);
        for (auto& other : parts_)
            if (other.file == &file) other.taken = true;
    }
    auto notFetched = [&] {
        std::lock_guard claiming(partsLock_);
        leaveOutUnstored(file);
    };
    if (file.plan.length > options_.wholeFileLimit) {
        log.write(prefix + ": file '" + file.name + "' is not fetched: " + servers_.base(part.lastFailedServer) +
                  " does not serve byte ranges, and at " + std::to_string(file.plan.length) +
                  " bytes the file is too large to fetch in one piece.");
        engine_.lastFailedFile.set(file.name);
        notFetched();
        return;
    }
    log.write(prefix + ": fetching file '" + file.name + "' whole, in one transfer.");
    if (!openTarget(prefix, file)) {
        notFetched();
        return;
    }
    // Its bytes are counted again as the whole file arrives: those on the
    // meter already (parts stored, or resumed from an earlier launch) leave it.
    std::uint64_t unstored = 0;
    {
        std::lock_guard claiming(partsLock_);
        for (const auto& other : parts_)
            if (other.file == &file && !other.stored && !other.hedgeOf) unstored += other.range.length();
    }
    state_.progress.meter.subtract(file.plan.length - unstored);
    DownloadPart& watched = part;  // the stall check looks at its counters
    FetchResult result;
    while (!state_.stops.cancelTransfers) {
        watched.received = 0;
        watched.receivedAtCheck = 0;
        watched.receivedAtSpeedCheck = 0;
        watched.checkTime = watched.speedCheckTime = steadyNowNs();
        Transfer transfer{*this, watched, thread};
        bool writeFailed = false;
        auto sink = [&](const char* data, std::size_t size) -> std::size_t {
            if (size > file.plan.length - watched.received) return 0;
            if (!file.handle.writeAt(data, size, watched.received)) {
                writeFailed = true;
                return 0;
            }
            watched.received += size;
            state_.progress.meter.add(size);
            waitForRate(size);
            return size;
        };
        const std::size_t server = startTransfer(watched);
        if (server == SIZE_MAX) break;
        result = transport().downloadRange(
            {.url = servers_.layout(server).gameFile(file.archiveName) + gameFileQuery(file),
             .fromOrigin = file.fromOrigin},
            sink, [&transfer](std::uint64_t, std::uint64_t) { return onPartProgress(transfer) == 0; }, share_.get());
        servers_.abandon(server);
        endTransfer(server, result);
        if (result.ok() && watched.received == file.plan.length) {
            file.servedBy |= serverBit(server);
            break;
        }
        if (answerSaysMovedOn(result.status)) {
            // The parts on disk went off the meter with the rest.
            state_.progress.meter.subtract(watched.received);
            state_.progress.total -= file.plan.length;
            markGone(file, result.status, log, prefix);
            watched.received = 0;
            return;
        }
        log.write(prefix + ": file '" + file.name + "' fetched whole failed: " +
                  (writeFailed                                   ? "cannot write: " + std::to_string(errno)
                   : result.failedWith(FetchError::Kind::Status) ? "HTTP " + std::to_string(result.status)
                   : result.ok() ? "the answer held " + std::to_string(watched.received) + " of its " +
                                       std::to_string(file.plan.length) + " bytes"
                                 : result.reason()) +
                  ".");
        state_.progress.meter.subtract(watched.received);
        engine_.lastFailedFile.set(file.name);
        waitAfterFailure(watched, result);
    }
    watched.received = 0;
    if (state_.stops.cancelTransfers) return;
    const std::string name = downloadName(file);
    std::lock_guard claiming(partsLock_);
    for (auto& other : parts_) {
        if (other.file != &file || other.stored) continue;
        engine_.recordPart(name, other.range);
        engine_.journal().partWritten(name, other.range, file.plan.length, file.handle.duplicate());
        other.stored = true;
        file.partsDone.fetch_add(1);
    }
    finishFile(file);
}

void PartDownload::downloadThreadMain(int thread) {
    LauncherLog& log = engine_.log();
    const std::string prefix = "Thread " + std::to_string(thread);
    std::size_t next = 0;
    PartBuffer buffer;
    while (!state_.stops.cancelTransfers) {
        DownloadPart* claimed = nullptr;
        {
            std::unique_lock claiming(partsLock_);
            while (!state_.stops.cancelTransfers) {
                // The parts of a file the server no longer has are not asked
                // for, nor a range that arrived by its other transfer.
                for (; next < parts_.size(); ++next) {
                    DownloadPart& candidate = parts_[next];
                    const bool unwanted =
                        candidate.file->gone || (candidate.file->delta && candidate.file->delta->failed);
                    if (unwanted && !candidate.taken.exchange(true)) leaveOut(candidate);
                    if (!candidate.taken && !candidate.primary().won) break;
                }
                // An answer still to come may add parts of its archive, and
                // a transfer still running may queue its hedge.
                if (next < parts_.size() || (lengthsAwaited_ == 0 && partsInFlight_ == 0)) break;
                partsAdded_.wait_for(claiming, std::chrono::milliseconds(100));
            }
            if (next >= parts_.size() || state_.stops.cancelTransfers) break;
            claimed = &parts_[next];
            claimed->taken = true;
            ++partsInFlight_;
        }
        DownloadPart& part = *claimed;
        log.write(prefix + ": Get part of file '" + part.file->name + "' range: " + part.range.text());
        if (!buffer) {
            log.write(prefix + ": Allocate memory for buffer.");
            buffer = acquirePartBuffer();
            if (!buffer) break;  // cancelled
        }
        part.buffer = buffer.data();
        FetchResult result;
        const bool asksLength = part.file->plan.lengthFromFirstPart;
        Attempt attempt = fetchPart(thread, part, result);
        // Settled once its length is known, or its file will not be fetched.
        if (asksLength &&
            (!part.file->plan.lengthFromFirstPart || attempt == Attempt::Gone || attempt == Attempt::LeftOut))
            lengthSettled();
        if (attempt == Attempt::Done) {
            part.failures = 0;
            storePart(thread, part, next);
        } else if (attempt == Attempt::Gone || attempt == Attempt::LeftOut || attempt == Attempt::Lost ||
                   (attempt == Attempt::Failed && part.hedgeOf)) {
            // A failed hedge is dropped: the range it doubled goes on.
            state_.progress.meter.subtract(part.received);
            part.received = 0;
            if (attempt == Attempt::Gone || attempt == Attempt::LeftOut) leaveOut(part);
        } else if (attempt == Attempt::Failed) {
            engine_.lastFailedFile.set(part.file->name);
            state_.progress.meter.subtract(part.received);
            part.received = 0;
            waitAfterFailure(part, result);
            part.taken = false;  // this thread, or one before it, tries again
        }
        std::lock_guard claiming(partsLock_);
        --partsInFlight_;
        partsAdded_.notify_all();
    }
    if (buffer) {
        log.write(prefix + ": Freeing up buffer memory");
        buffer.reset();
    }
}

void PartDownload::run() {
    LauncherLog& log = engine_.log();
    log.write("Starting downloading threads.");
    activeTransfers_ = 0;
    spacedStarts_ = 0;
    idleConnections_.assign(servers_.count(), 0);
    PartsJournal& journal = engine_.journal();
    // A crash loses the parts in flight and those finished within about an interval.
    std::optional<JournalFlusher> syncer;
    if (options_.journalInterval.count() > 0) syncer.emplace(journal, options_.journalInterval);
    std::vector<std::thread> threads;
    for (int number = 0; number < kDownloadThreads; ++number) {
        auto thread = createWorkerThread(
            number, [this](int index) { downloadThreadMain(index); }, log);
        if (thread) threads.push_back(std::move(*thread));
    }
    for (auto& thread : threads) thread.join();
    if (deltaDigests_) deltaDigests_->finish();
    syncer.reset();
    journal.flush();
    log.write("Transfers that opened a connection waited " + std::to_string(spacedStarts_) +
              " times for the start spacing.");
    log.write("All threads have shut down.");
}
