#pragma once

#include "core/launcher_log.h"
#include "platform/unique_fd.h"
#include "update/byte_range.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Finished parts made durable while a download runs, so that a crash or a
// power cut loses only what was in flight. The local lists are written only
// at a clean exit; until then this journal, beside them, says which parts
// are on disk. A part's line is appended only after its file's data was
// synced, so a line never names bytes that a power cut can still take.
//
// Lines, each ending in CR LF:
//   part|<download name>|<range>|<size of the download>
//   zip|<archive name>
class PartsJournal {
public:
    // Descriptors of finished files kept for the next flush; a file beyond
    // them waits for a flush first, so a run of many small files stays far
    // below the process's limit of open files. With a flusher listening the
    // journal holds at most twice as many: those a flush is syncing and those
    // waiting for the next.
    static constexpr std::size_t kHeldDescriptors = 64;

    // How written data reaches the disk; tests put failing or counting ones in.
    struct DataSync {
        std::function<bool(int fd)> file;        // the data of one file
        std::function<bool(int fd)> fileSystem;  // every file of fd's file system
    };

    explicit PartsJournal(LauncherLog& log);
    void setDataSync(DataSync sync);
    // Called after each line is noted, with the journal's lock held, so that
    // once a new listener is set the old one is never called again.
    void setListener(std::function<void()> noted);
    // As above; `full` is called, under the same lock, when a file finishes
    // while kHeldDescriptors are held: the flusher should flush now. The
    // caller then waits for a flush to take the files held instead of
    // syncing on its own thread (a transfer's). Without `full` the caller
    // flushes itself.
    void setListener(std::function<void()> noted, std::function<void()> full);

    // Starts a new generation at path; an empty path turns the journal off.
    // Each run starts one, since lines of an earlier run in this process may
    // name ranges of a file written anew since. The file is replaced whole at
    // the next flush (or removed when there is nothing to write) by one that
    // holds the lines noted from now on and, first, the archives this journal
    // listed that are among waitingToUnpack. Held files are synced first, so
    // what is carried names durable data.
    void startGeneration(const std::string& path, const std::set<std::string>& waitingToUnpack = {});

    // A part of download `name`, `size` bytes in all, was written through fd.
    // Waits while the journal holds all the files it may (see setListener).
    void partWritten(const std::string& name, const ByteRange& range, std::uint64_t size, UniqueFd fd);
    // An archive is complete on disk and waits to be unpacked.
    void zipListed(const std::string& name);

    // Syncs the data of every file with noted parts, then appends their lines
    // and syncs the journal. A file whose data could not be synced loses its
    // lines (they would name bytes that may not be there) and is logged.
    // False when any data or the journal could not be written.
    bool flush();

    // The local lists now hold everything: the journal file goes. Lines noted
    // but not yet flushed stay and start a new one.
    void discard();

private:
    struct Line {
        std::string name;
        std::string text;
        bool zip = false;
    };

    bool flushLocked();  // flushLock_ held
    // Writes text as the generation's first lines, replacing the file; lock_ held.
    bool replaceFile(const std::string& text);
    // Names whose data could not be made durable.
    std::vector<std::string> syncFiles(const std::map<std::string, UniqueFd>& files);

    LauncherLog& log_;
    DataSync sync_;
    std::function<void()> noted_;  // under lock_
    std::function<void()> full_;   // under lock_
    std::mutex flushLock_;         // one flush at a time; taken before lock_
    std::mutex lock_;
    std::condition_variable room_;  // files held were let go, or the listener changed
    std::string path_;
    UniqueFd file_;
    std::map<std::string, UniqueFd> toSync_;  // by download name
    std::vector<Line> pending_;
    // Archives listed in this generation, written or pending, for the next one.
    std::vector<std::string> zips_;
    bool fresh_ = false;         // the next write replaces the file of earlier generations
    bool writeFailing_ = false;  // logged once until a write succeeds
};

struct JournalPart {
    std::string name;
    std::string range;
    std::uint64_t size = 0;
};

struct JournalEntries {
    std::vector<JournalPart> parts;
    std::vector<std::string> zips;
    bool found = false;  // the file exists
};

// Reads a journal; lines that are torn or name what may not be written
// (a name leaving the folder, one of the launcher's own files) are logged
// and skipped.
JournalEntries readPartsJournal(const std::string& path, LauncherLog& log);

// The line of a part, as partWritten writes it.
std::string journalPartLine(const std::string& name, const std::string& range, std::uint64_t size);
// The line of an archive waiting to be unpacked.
std::string journalZipLine(const std::string& name);
