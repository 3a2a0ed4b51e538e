#include "update/parts_journal.h"

#include "platform/file_operations.h"
#include "update/game_path.h"
#include "update/local_lists.h"

#include "platform/descriptor_io.h"

#include <charconv>
#include <fstream>

namespace {

constexpr std::size_t kFilesSyncedOneByOne = 8;

}  // namespace

void PartsJournal::open(const std::string& path) {
    std::lock_guard flushing(flushLock_);
    std::lock_guard lock(lock_);
    if (path == path_) return;
    path_ = path;
    file_.reset();
}

void PartsJournal::partWritten(const std::string& name, const ByteRange& range, std::uint64_t size, UniqueFd fd) {
    std::lock_guard lock(lock_);
    if (path_.empty()) return;
    pending_ += "part|" + name + "|" + range.text() + "|" + std::to_string(size) + "\r\n";
    if (fd) toSync_.insert_or_assign(name, std::move(fd));
}

void PartsJournal::zipListed(const std::string& name) {
    std::lock_guard lock(lock_);
    if (path_.empty()) return;
    pending_ += "zip|" + name + "\r\n";
}

bool PartsJournal::flush() {
    std::lock_guard flushing(flushLock_);
    std::map<std::string, UniqueFd> files;
    std::string lines;
    {
        std::lock_guard lock(lock_);
        files.swap(toSync_);
        lines.swap(pending_);
    }
    if (lines.empty()) return true;
    // The data first: a line must never reach the disk before its bytes.
    // Many small files are synced with their file system in one call.
    if (files.size() > kFilesSyncedOneByOne)
        syncFileSystemOf(files.begin()->second.get());
    else
        for (auto& [name, fd] : files) syncData(fd.get());
    std::lock_guard lock(lock_);
    if (!file_) {
        file_ = openForAppending(path_);
        if (file_) syncFolderOf(path_);  // a journal nobody can find keeps nothing
    }
    if (file_ && writeAll(file_.get(), lines) && syncData(file_.get())) return true;
    // Kept for the next flush; the lists saved at exit hold them as well.
    pending_.insert(0, lines);
    file_.reset();
    return false;
}

void PartsJournal::discard() {
    std::lock_guard flushing(flushLock_);
    std::lock_guard lock(lock_);
    file_.reset();
    if (!path_.empty()) removeName(path_);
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
