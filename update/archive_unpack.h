#pragma once

#include "update/disk_space_wait.h"
#include "update/file_record.h"
#include "update/md5_digest.h"
#include "update/update_engine.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr std::size_t kUnpackChunk = 102400;

// Extracts every entry of a record's archive into the archive's folder. An
// entry is written beside its place and takes its real name only once it is
// whole; entries that would land outside the folder are refused. One
// instance may unpack several archives at once, each on its own thread, as
// long as no two of them write the same files.
class ArchiveUnpack {
public:
    struct Hooks {
        std::function<bool()> confirmDiskSpace;  // OK: write again; Cancel: the run stops for want of space
        DiskSpaceWait::Options diskSpaceWait{};
        // While the download goes on: the meter is the download's, so the
        // bytes written are only reported, and a write that fails gives the
        // archive back untouched instead of asking the player, whom the
        // download asks for itself.
        bool besideDownload = false;
    };

    // What became of one archive.
    struct Unpacked {
        bool givenBack = false;  // beside the download, a write failed: the archive waits as it was
        // Beside the download, a single-file archive was read through: it
        // stays on disk and on the zip list until letGo, so that a crash
        // before then only costs unpacking it again.
        bool readThrough = false;
        std::uint64_t written = 0;  // bytes written, counted on the meter unless beside the download
    };

    ArchiveUnpack(UpdateEngine& engine, Hooks hooks)
        : engine_(engine),
          besideDownload_(hooks.besideDownload),
          diskSpace_(hooks.confirmDiskSpace, engine.runStop(), engine.log(), hooks.diskSpaceWait) {}

    Unpacked unpackArchive(FileRecord& record);
    // What a single-file archive's unpacking ends with: its file is deleted
    // and it leaves the zip list, whatever its entry turned out to be.
    void letGo(const FileRecord& record);

    // The folder entries go to: the game folder followed by the archive
    // name's folders up to its last backslash.
    static std::string destinationOf(const std::string& gameFolder, const std::string& archiveName);

    // Entry names that stay inside the destination: relative, "/" separated,
    // no ".." segment.
    static bool isSafeEntryName(const std::string& name);

private:
    enum class Copy { Whole, Broken, Cancelled, GivenBack };
    // Digests what it copies when digest is given; adds what it wrote to written.
    Copy copyEntry(struct zip_file* entry, std::uint64_t size, int fd, Md5Digest* digest, const std::string& archive,
                   std::uint64_t& written);

    UpdateEngine& engine_;
    const bool besideDownload_;
    DiskSpaceWait diskSpace_;  // shared by the archives unpacked at once: one question per stall
};
