#pragma once

#include "update/file_record.h"
#include "update/run_stop.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Digests the files being assembled from chunks while their missing chunks
// arrive: each file's MD5 moves on over its chunks in order as far as they
// are written, so that once the last one lands only the tail is left to
// read, not the whole file. The digest is set in the file's plan when it
// reached the end.
class DeltaDigests {
public:
    // files: those whose held chunks are written and marked.
    // Each byte digested counts on digested.
    DeltaDigests(const std::vector<FileRecord*>& files, const std::string& gameFolder, const RunStop& stop,
                 std::atomic<std::uint64_t>& digested);
    ~DeltaDigests();
    DeltaDigests(const DeltaDigests&) = delete;
    DeltaDigests& operator=(const DeltaDigests&) = delete;

    // A chunk of file is on disk.
    void chunkWritten(FileRecord& file, std::size_t chunk);
    // No more chunks come: digests what is written and returns.
    void finish();

private:
    struct Entry;
    void run();
    bool advance(Entry& entry);

    const RunStop& stop_;
    std::atomic<std::uint64_t>& digested_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<char> buffer_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool changed_ = false;
    bool finishing_ = false;
    std::thread thread_;
};
