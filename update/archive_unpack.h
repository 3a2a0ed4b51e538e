#pragma once

#include "update/disk_space_wait.h"
#include "update/file_check.h"
#include "update/update_engine.h"

#include <functional>
#include <string>

inline constexpr std::size_t kUnpackChunk = 102400;

// Extracts every entry of a record's archive into the archive's folder. An
// entry is written beside its place and takes its real name only once it is
// whole; entries that would land outside the folder are refused.
class ArchiveUnpack {
public:
    struct Hooks {
        std::function<bool()> confirmDiskSpace;  // OK: write again; Cancel: the run stops for want of space
        DiskSpaceWait::Options diskSpaceWait{};
    };

    ArchiveUnpack(UpdateEngine& engine, RunResources& resources, Hooks hooks)
        : engine_(engine),
          resources_(resources),
          diskSpace_(hooks.confirmDiskSpace, engine.runStop(), engine.log(), hooks.diskSpaceWait) {}

    void unpackArchive(FileRecord& record);

    // The folder entries go to: the game folder followed by the archive
    // name's folders up to its last backslash.
    static std::string destinationOf(const std::string& gameFolder, const std::string& archiveName);

    // Entry names that stay inside the destination: relative, "/" separated,
    // no ".." segment.
    static bool isSafeEntryName(const std::string& name);

private:
    enum class Copy { Whole, Broken, Cancelled };
    Copy copyEntry(struct zip_file* entry, std::uint64_t size, int fd, bool digest, const std::string& archive);

    UpdateEngine& engine_;
    RunResources& resources_;
    DiskSpaceWait diskSpace_;
};
