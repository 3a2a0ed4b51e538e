#include "update/download/download_targets.h"

#include "core/invariant.h"
#include "platform/descriptor_io.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "update/chunk_decoder.h"
#include "update/delta_digests.h"
#include "update/game_path.h"
#include "update/md5_digest.h"
#include "update/update_engine.h"

#include <cerrno>
#include <functional>
#include <thread>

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

void DownloadTargets::sayRoomNeeded(const FileRecord& file, const std::string& target, std::uint64_t bytes) {
    const auto free = freeSpaceAt(parentFolder(target));
    in_.log.write("File '" + file.name + "': its download needs " + std::to_string(bytes) + " bytes" +
                  (free ? ", and " + std::to_string(*free) + " are free on its disk" : "") + "; waiting for room.");
}

void DownloadTargets::failDelta(FileRecord& file, const std::string& why) {
    if (file.delta->failed.exchange(true)) return;
    const auto& destinations = file.delta->destinations;
    if (destinations.empty()) {
        in_.log.write("File '" + file.name + "': " + why + "; it is fetched whole instead of in chunks.");
        return;
    }
    // A pack of the store: the files still waiting for its chunks go without them.
    in_.log.write("Pack '" + file.name + "': " + why + "; the files waiting for it are fetched without it.");
    for (std::size_t chunk = 0; chunk < destinations.size(); ++chunk)
        for (const auto& to : destinations[chunk])
            if (!to.file->delta->written[to.chunk])
                failDelta(*to.file, "a chunk of it cannot be had from " + file.name);
}

bool DownloadTargets::makeFoldersOf(const std::string& target) {
    const std::string folder = parentFolder(target);
    {
        std::lock_guard lock(foldersLock_);
        if (foldersMade_.contains(folder)) return true;
    }
    if (!createFoldersBelow(in_.gameFolder, target)) return false;
    std::lock_guard lock(foldersLock_);
    foldersMade_.insert(folder);
    return true;
}

bool DownloadTargets::open(const std::string& prefix, FileRecord& file) {
    LauncherLog& log = in_.log;
    const std::string name = downloadName(file);
    std::lock_guard creating(createLocks_[std::hash<const FileRecord*>{}(&file) % createLocks_.size()]);
    while (!file.handle.isOpen() && !in_.stop.requested()) {
        std::string target = listedPath(in_.gameFolder, name);
        if (!makeFoldersOf(target)) {
            log.write(prefix + ": Cannot create file '" + target +
                      "': a folder on its way is a symbolic link or no folder.");
            return false;
        }
        // A file of one chunk is written whole at once: its write tells of a full disk.
        const bool whole = file.delta && file.delta->oneChunk();
        if (UniqueFd fd = whole ? openForWritingAnew(target) : createPreallocatedFile(target, file.plan.length, log)) {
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
            in_.records.journal().flush();
            const auto until = std::chrono::steady_clock::now() + in_.descriptorWait;
            while (!in_.stop.requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int why = errno;
        sayRoomNeeded(file, target, file.plan.length);
        if (!in_.diskSpace.again(why)) return false;
    }
    if (file.handle.isOpen()) in_.diskSpace.wrote();
    return file.handle.isOpen();
}

void DownloadTargets::finishFile(FileRecord& file) {
    file.writtenAt = file.handle.closeTakingTime();
    file.downloaded = true;
    // A file fetched unpacked keeps its records until the run has checked
    // it and put it in place, which an interrupted run may not reach.
    if (file.inArchive()) in_.records.finishDownload(downloadName(file), true);
    if (in_.fileDownloaded) in_.fileDownloaded(file);
}

void DownloadTargets::partDone(DownloadPart& part) {
    part.stored = true;
    FileRecord& file = *part.file;
    if (file.partsDone.fetch_add(1) + 1 < file.plannedParts) return;
    finishFile(file);
}

// Written at its place: a write that landed partly is written again over
// itself. A full disk is waited out; false when the run stops or the write
// is no longer wanted.
bool DownloadTargets::writeAt(const std::string& prefix, FileRecord& file, std::string_view bytes, std::uint64_t offset,
                              const std::function<bool()>& unwanted) {
    while (!file.handle.writeAt(bytes.data(), bytes.size(), offset)) {
        if (in_.stop.requested() || unwanted()) return false;
        const int why = errno;
        in_.log.write(prefix + ": Write part errror: " + std::to_string(why));
        if (!in_.diskSpace.again(why)) return false;
    }
    in_.diskSpace.wrote();
    return true;
}

void DownloadTargets::storePart(const std::string& prefix, DownloadPart& part, const char* bytes) {
    FileRecord& file = *part.file;
    const std::string name = downloadName(file);
    if (part.stored || file.downloaded) return;  // a whole-file fetch took the file over
    if (!open(prefix, file)) return;
    LAUNCHER_INVARIANT(part.range.last < file.plan.length, "a part is written inside its file");
    if (!writeAt(prefix, file, {bytes, part.range.length()}, part.range.first,
                 [&] { return part.stored || file.downloaded; }))
        return;
    in_.records.recordPart(name, part.range);
    in_.records.journal().partWritten(name, part.range, file.plan.length, file.handle.duplicate());
    file.servedBy |= serverBit(part.server);
    partDone(part);
}

// Each chunk is recorded on its own, so an interrupted delta keeps every chunk it wrote.
void DownloadTargets::storeChunks(const std::string& prefix, DownloadPart& part, const char* bytes,
                                  const std::string& from) {
    FileRecord& file = *part.file;
    DeltaPlan& plan = *file.delta;
    if (!plan.destinations.empty()) {
        storeCarried(prefix, part, bytes, from);
        return;
    }
    const std::string name = downloadName(file);
    const DeltaPlan::Piece* piece = plan.pieceAt(part.range.first);
    LAUNCHER_INVARIANT(piece && piece->pack == part.range, "a part of a delta is one of its pieces, whole");
    file.servedBy |= serverBit(part.server);
    if (plan.failed || !open(prefix, file)) return;
    thread_local ChunkDecoder decoder;
    bool stopped = false;
    const std::string damage = decoder.decode(
        plan, *piece, bytes,
        [&](std::size_t chunk, std::string_view chunkBytes) {
            const ByteRange range = plan.fileRange(chunk);
            if (!writeAt(prefix, file, chunkBytes, range.first, [&] { return plan.failed.load(); })) return false;
            in_.records.recordPart(name, range);
            in_.records.journal().partWritten(name, range, file.plan.length, file.handle.duplicate());
            if (deltaDigests_) deltaDigests_->chunkWritten(file, chunk);
            return true;
        },
        stopped);
    if (stopped) return;
    if (!damage.empty()) {
        // The bytes are not the pack the index describes: a server serves
        // another file under its name, or the index lies.
        file.damaged = true;
        failDelta(file, "its chunk pack from " + from + " is damaged: " + damage);
        return;
    }
    partDone(part);
}

// One chunk of file from a pack of the store, at its place; the file is
// complete once it was its last. False when it could not be written.
bool DownloadTargets::writeCarried(const std::string& prefix, FileRecord& file, std::size_t chunk,
                                   std::string_view bytes, std::size_t server) {
    DeltaPlan& into = *file.delta;
    const ByteRange range = into.fileRange(chunk);
    if (!writeAt(prefix, file, bytes, range.first, [&] { return into.failed.load(); })) return false;
    const std::string name = downloadName(file);
    in_.records.recordPart(name, range);
    file.servedBy |= serverBit(server);
    if (into.oneChunk()) {
        // A crash costs a small file no more than fetching it again: it is
        // not journalled, and its data starts for the disk now, so that the
        // sync of the lists at the end finds little to write. It is this
        // chunk: digested here, while it is at hand.
        file.handle.startWriteback();
        Md5Digest md5;
        md5.begin();
        md5.add(bytes.data(), bytes.size());
        into.md5 = md5.finishHex();
        into.written[chunk] = true;
    } else {
        in_.records.journal().partWritten(name, range, file.plan.length, file.handle.duplicate());
        if (deltaDigests_)
            deltaDigests_->chunkWritten(file, chunk);
        else
            into.written[chunk] = true;
    }
    if (file.partsDone.fetch_add(1) + 1 == file.plannedParts) finishFile(file);
    return true;
}

// A range of a pack of the store: each chunk checked, then written into
// every file that needs it; a file whose last chunk this was is complete.
void DownloadTargets::storeCarried(const std::string& prefix, DownloadPart& part, const char* bytes,
                                   const std::string& from) {
    FileRecord& pack = *part.file;
    DeltaPlan& plan = *pack.delta;
    const DeltaPlan::Piece* piece = plan.pieceAt(part.range.first);
    LAUNCHER_INVARIANT(piece && piece->pack == part.range, "a part of a pack is one of its ranges, whole");
    thread_local ChunkDecoder decoder;
    for (std::size_t chunk = piece->first; chunk < piece->first + piece->count; ++chunk) {
        if (in_.stop.requested()) return;
        const ChunkEntry& entry = plan.chunks[chunk].entry;
        std::string problem;
        auto decoded = decoder.decodeOne(entry, bytes + (entry.packOffset - piece->pack.first), problem);
        for (const auto& to : plan.destinations[chunk]) {
            FileRecord& file = *to.file;
            DeltaPlan& into = *file.delta;
            if (into.failed || into.written[to.chunk]) continue;
            if (!decoded) {
                file.servedBy |= serverBit(part.server);
                // The bytes are not what the index names: a server serves
                // another pack under its name, or the index lies.
                file.damaged = true;
                failDelta(file, "its chunks from " + from + " are damaged: " + problem);
                continue;
            }
            if (!open(prefix, file)) {
                if (in_.stop.requested()) return;
                failDelta(file, "its download cannot be written");
                continue;
            }
            if (!writeCarried(prefix, file, to.chunk, *decoded, part.server) && in_.stop.requested()) return;
        }
    }
    partDone(part);
}

bool DownloadTargets::storeWhole(const std::string& prefix, FileRecord& file, const char* bytes,
                                 const std::vector<DownloadPart*>& parts) {
    if (!open(prefix, file)) return false;
    if (!writeAt(prefix, file, {bytes, file.plan.length}, 0, [] { return false; })) return true;
    const std::string name = downloadName(file);
    for (DownloadPart* other : parts) {
        if (other->stored) continue;
        in_.records.recordPart(name, other->range);
        in_.records.journal().partWritten(name, other->range, file.plan.length, file.handle.duplicate());
        other->stored = true;
        file.partsDone.fetch_add(1);
    }
    finishFile(file);
    return true;
}
