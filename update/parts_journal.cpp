#include "update/parts_journal.h"

#include "platform/atomic_file.h"
#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "update/game_path.h"
#include "update/local_lists.h"

#include "platform/descriptor_io.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>

namespace {

constexpr std::size_t kFilesSyncedOneByOne = 8;

}  // namespace

std::string journalPartLine(const std::string& name, const std::string& range, std::uint64_t size) {
    return "part|" + name + "|" + range + "|" + std::to_string(size) + "\r\n";
}

std::string journalZipLine(const std::string& name) { return "zip|" + name + "\r\n"; }

PartsJournal::PartsJournal(LauncherLog& log) : log_(log), sync_{&syncData, &syncFileSystemOf} {}

void PartsJournal::setDataSync(DataSync sync) {
    std::lock_guard flushing(flushLock_);
    sync_ = std::move(sync);
}

void PartsJournal::setListener(std::function<void()> noted) { setListener(std::move(noted), {}); }

void PartsJournal::setListener(std::function<void()> noted, std::function<void()> full) {
    {
        std::lock_guard lock(lock_);
        noted_ = std::move(noted);
        full_ = std::move(full);
    }
    // A writer waiting for a flusher that went flushes itself.
    room_.notify_all();
}

void PartsJournal::startGeneration(const std::string& path, const std::set<std::string>& waitingToUnpack) {
    std::lock_guard flushing(flushLock_);
    // The lines noted so far reach the old file after their data; an archive
    // whose data could not be synced is not carried.
    flushLocked();
    std::lock_guard lock(lock_);
    std::vector<std::string> carried;
    for (const std::string& name : zips_)
        if (waitingToUnpack.contains(name) && std::find(carried.begin(), carried.end(), name) == carried.end())
            carried.push_back(name);
    // Parts are not carried: the planning that follows journals again those
    // whose file is still the one they were written into.
    pending_.clear();
    toSync_.clear();
    zips_.clear();
    file_.reset();
    path_ = path;
    fresh_ = !path_.empty();
    room_.notify_all();
    if (!fresh_) return;
    for (std::string& name : carried) {
        pending_.push_back({name, journalZipLine(name), true});
        zips_.push_back(std::move(name));
    }
}

void PartsJournal::partWritten(const std::string& name, const ByteRange& range, std::uint64_t size, UniqueFd fd) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (path_.empty()) return;
        if (!fd || toSync_.size() < kHeldDescriptors || toSync_.contains(name)) {
            pending_.push_back({name, journalPartLine(name, range.text(), size)});
            if (fd) toSync_.insert_or_assign(name, std::move(fd));
            if (noted_) noted_();
            return;
        }
        if (full_) {
            // The flusher syncs the files held, many with one call, and lets
            // them go; this thread waits for that rather than sync itself. The
            // wait lasts the flush under way, if any, and the one asked for.
            full_();
            room_.wait(lock);
            continue;
        }
        // Nobody to ask: the files held are synced and let go here.
        lock.unlock();
        {
            std::lock_guard flushing(flushLock_);
            bool full = false;
            {
                std::lock_guard held(lock_);
                full = toSync_.size() >= kHeldDescriptors;
            }
            if (full) flushLocked();
        }
        lock.lock();
    }
}

void PartsJournal::zipListed(const std::string& name) {
    std::lock_guard lock(lock_);
    if (path_.empty()) return;
    pending_.push_back({name, journalZipLine(name), true});
    zips_.push_back(name);
    if (noted_) noted_();
}

bool PartsJournal::flush() {
    std::lock_guard flushing(flushLock_);
    return flushLocked();
}

std::vector<std::string> PartsJournal::syncFiles(const std::map<std::string, UniqueFd>& files) {
    std::vector<std::string> failed;
    if (files.size() <= kFilesSyncedOneByOne) {
        for (const auto& [name, fd] : files)
            if (!sync_.file(fd.get())) failed.push_back(name);
        return failed;
    }
    // Many small files are synced with their file system in one call, once
    // for each file system that holds some of them.
    std::map<std::uint64_t, std::vector<const std::string*>> byDevice;
    std::map<std::uint64_t, int> oneFdOf;
    for (const auto& [name, fd] : files) {
        auto status = statusOf(fd.get());
        if (!status) {
            if (!sync_.file(fd.get())) failed.push_back(name);
            continue;
        }
        byDevice[status->device].push_back(&name);
        oneFdOf.try_emplace(status->device, fd.get());
    }
    for (const auto& [device, names] : byDevice)
        if (!sync_.fileSystem(oneFdOf[device]))
            for (const std::string* name : names) failed.push_back(*name);
    return failed;
}

bool PartsJournal::flushLocked() {
    std::map<std::string, UniqueFd> files;
    std::vector<Line> lines;
    bool fresh = false;  // changes only under flushLock_
    {
        std::lock_guard lock(lock_);
        files.swap(toSync_);
        lines.swap(pending_);
        fresh = fresh_;
    }
    // Writers waiting for room go on while these are synced.
    if (!files.empty()) room_.notify_all();
    if (lines.empty() && !fresh) return true;
    // The data first: a line must never reach the disk before its bytes.
    const std::vector<std::string> unsynced = syncFiles(files);
    files.clear();
    for (const std::string& name : unsynced)
        log_.write("Journal: the data of '" + name + "' could not be synced; its parts are not journalled.");
    auto durable = [&](const Line& line) {
        return std::find(unsynced.begin(), unsynced.end(), line.name) == unsynced.end();
    };
    std::string text;
    for (const Line& line : lines)
        if (durable(line)) text += line.text;
    std::lock_guard lock(lock_);
    for (const Line& line : lines)
        if (line.zip && !durable(line))
            if (auto listed = std::find(zips_.begin(), zips_.end(), line.name); listed != zips_.end())
                zips_.erase(listed);
    if (text.empty() && !fresh) return unsynced.empty();
    bool written = false;
    if (fresh) {
        written = replaceFile(text);
    } else {
        if (!file_) {
            file_ = openForAppending(path_);
            if (file_ && !syncFolderOf(path_)) file_.reset();  // a journal nobody can find keeps nothing
        }
        written = file_ && writeAll(file_.get(), text) && syncData(file_.get());
    }
    if (written) {
        writeFailing_ = false;
        return unsynced.empty();
    }
    if (!writeFailing_) log_.write("Journal: '" + path_ + "' could not be written; its lines wait for the next flush.");
    writeFailing_ = true;
    // Kept for the next flush (their data is synced now); the lists saved at
    // exit hold them as well.
    std::vector<Line> kept;
    for (Line& line : lines)
        if (durable(line)) kept.push_back(std::move(line));
    pending_.insert(pending_.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    file_.reset();
    if (!pending_.empty() && noted_) noted_();  // tried again at the next flush
    return false;
}

bool PartsJournal::replaceFile(const std::string& text) {
    file_.reset();
    if (!text.empty() && writeFileAtomically(path_, text) && syncFolderOf(path_)) {
        fresh_ = false;
        return true;
    }
    // Lines of earlier generations must not outlive this one's start: with
    // nothing to write, or when the new file could not be written, the old
    // one goes, and this generation's lines wait for the next flush.
    const bool gone = removeName(path_) ? syncFolderOf(path_) : errno == ENOENT;
    if (!gone || !text.empty()) return false;
    fresh_ = false;
    return true;
}

void PartsJournal::discard() {
    std::lock_guard flushing(flushLock_);
    std::lock_guard lock(lock_);
    file_.reset();
    if (!path_.empty()) removeName(path_);
    // The lists now hold every archive listed so far; only those noted
    // since are this journal's to carry.
    fresh_ = false;
    zips_.clear();
    for (const Line& line : pending_)
        if (line.zip) zips_.push_back(line.name);
}
JournalEntries readPartsJournal(const std::string& path, LauncherLog& log) {
    JournalEntries entries;
    std::ifstream in(path, std::ios::binary);
    if (!in) return entries;
    entries.found = true;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A line without its CR LF was cut by the crash itself.
        if (line.empty() || line.back() != '\r') {
            log.write("Journal: line " + std::to_string(number) + " is torn.");
            continue;
        }
        line.pop_back();
        auto fields = splitFields(line);
        std::uint64_t size = 0;
        bool part = fields.size() == 4 && fields[0] == "part" && !fields[2].empty();
        if (part) {
            auto [end, error] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), size);
            part = error == std::errc() && end == fields[3].data() + fields[3].size();
        }
        bool zip = fields.size() == 2 && fields[0] == "zip";
        if ((!part && !zip) || !isSafeGameName(fields[1])) {
            log.write("Journal: line " + std::to_string(number) + " refused.");
            continue;
        }
        if (part)
            entries.parts.push_back({fields[1], fields[2], size});
        else
            entries.zips.push_back(fields[1]);
    }
    return entries;
}
