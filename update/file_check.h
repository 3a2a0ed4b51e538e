#pragma once

#include "platform/listed_files.h"
#include "update/digest_workers.h"
#include "update/md5_digest.h"
#include "update/update_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What an update run keeps from its check to its end: one MD5 context and
// one 10 MiB read buffer, shared by the check and the unpacking.
struct RunResources {
    Md5Digest md5;
    std::vector<char> buffer = std::vector<char>(10 * 1024 * 1024);
};

class FileCheck {
public:
    using Unpack = std::function<void(FileRecord&)>;

    // A full check digests on digestThreads threads besides the walk; with
    // 0 the walk digests each file itself as it reaches it.
    FileCheck(UpdateEngine& engine, RunResources& resources, unsigned digestThreads = defaultDigestThreads())
        : engine_(engine), resources_(resources), digestThreads_(digestThreads) {}

    // MD5 of the file as 32 lower-case digits; "" when it cannot be opened.
    // Counting moves the meter by exactly expectedSize.
    std::string fileDigest(const std::string& path, std::uint64_t expectedSize, bool countProgress);

    // Whether the record must be fetched (quick check: presence; full
    // check: digest). Keeps the digest cache current.
    bool needsDownload(FileRecord& record);

    // Leaves in the engine's records only what must be downloaded or unpacked and
    // returns the bytes to download. In a full check, intact resource
    // archives are unpacked again with unpack. The records are walked, logged
    // and changed in list order on this thread whatever digests them.
    std::uint64_t checkFiles(const Unpack& unpack);

private:
    // needsDownload in a full check, with the digest a worker made ahead.
    bool needsDownload(FileRecord& record, const DigestOutcome& ahead);
    bool cachedDigestDiffers(const FileRecord& record, const std::string& path) const;

    UpdateEngine& engine_;
    RunResources& resources_;
    unsigned digestThreads_;
    // The quick check's view of the game folder, while checkFiles walks it
    // (a quick check writes nothing there).
    std::optional<ListedFiles> listed_;
};
