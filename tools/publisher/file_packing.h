#pragma once

#include "tools/publisher/archive_sink.h"
#include "tools/publisher/file_stamp.h"
#include "tools/publisher/zip_layout.h"

#include <cstdint>
#include <functional>
#include <string>

namespace publisher {

// Told how many bytes were just read, for a progress display.
using ReadProgress = std::function<void(std::uint64_t bytes)>;

// Sees the file's bytes once, in order, as they are read: another use of
// the same read (the chunk store's).
using ReadTap = std::function<void(const char* data, std::size_t size)>;

// A file as it was read: its digest, and its stamp when it was opened.
struct ReadFile {
    std::string md5;
    FileStamp stamp;
};

struct PackedFile : ReadFile {
    bool deflated = false;
};

// Each reads the file at `path` once from start to end (`name` is how errors
// call it) and throws PublishError when it cannot be read or changes while
// it is read. A tap sees the bytes of the first read.

// A zip holding the file as its one entry `entryName`: deflated when that
// makes it smaller, stored otherwise, and the same bytes for the same
// content every time. The file's MD5 is taken on the way. Zip64 records are
// written where a size or an offset reaches `zip64From` (4 GiB but for tests).
PackedFile packSingleFile(const std::string& path, const std::string& name, const std::string& entryName,
                          ArchiveSink& out, const ReadProgress& progress = {}, std::uint64_t zip64From = kZip64Size,
                          const ReadTap& tap = {});

// The file's bytes as they are, and their MD5.
ReadFile copyFile(const std::string& path, const std::string& name, ArchiveSink& out, const ReadProgress& progress = {},
                  const ReadTap& tap = {});

ReadFile digestFile(const std::string& path, const std::string& name, const ReadProgress& progress = {},
                    const ReadTap& tap = {});

}  // namespace publisher
