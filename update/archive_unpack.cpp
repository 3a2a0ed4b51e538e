#include "update/archive_unpack.h"

#include "core/launcher_files.h"
#include "platform/descriptor_io.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "platform/unique_fd.h"
#include "update/game_path.h"
#include "update/scratch_name.h"
#include "update/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

// "data\maps\a.zip" gives "data/maps/" behind the game folder, and "a.zip" the game folder itself.
// Nothing is put between the two parts, so gameFolder has to bring its own separator.
std::string ArchiveUnpack::destinationOf(const std::string& gameFolder, const std::string& archiveName) {
    auto slash = archiveName.rfind('\\');
    std::string folder = slash == std::string::npos ? std::string() : archiveName.substr(0, slash + 1);
    for (char& c : folder)
        if (c == '\\') c = '/';
    return gameFolder + folder;
}

bool ArchiveUnpack::isSafeEntryName(const std::string& name) {
    if (name.find('\\') != std::string::npos) return false;
    // Trailing slashes mark a folder entry and come off before the path check. The search for "//"
    // looks at the full name, so "maps//" is refused as well.
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return staysInGameFolder(trimmed) && name.find("//") == std::string::npos;
}

namespace {

// A Unix mode in a zip entry's external attributes: its type bits, and a link's.
constexpr zip_uint32_t kModeTypeBits = 0170000;
constexpr zip_uint32_t kModeLink = 0120000;

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    // Unix zips keep the file mode in the upper 16 bits: 0xA1FF0000 shifts down to octal 0120777,
    // whose type bits are 0120000, a link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kModeTypeBits) == kModeLink;
}

}  // namespace

ArchiveUnpack::Copy ArchiveUnpack::copyEntry(zip_file* entry, std::uint64_t size, int fd, Md5Digest* digest,
                                             const std::string& archive, std::uint64_t& written) {
    LauncherState& state = engine_.state();
    char chunk[kUnpackChunk];
    std::uint64_t copied = 0;
    while (copied < size) {
        if (engine_.runStop().requested()) return Copy::Cancelled;
        // Never past the declared size, whatever the entry's data holds.
        zip_int64_t n = zip_fread(entry, chunk, std::min<std::uint64_t>(sizeof chunk, size - copied));
        // A failed read and a read that ends before the entry's size both
        // mean a damaged archive.
        if (n <= 0) {
            engine_.log().write("Unpacking file '" + archive + "' error: Corrupted zip file.");
            return Copy::Broken;
        }
        if (digest) digest->add(chunk, static_cast<std::size_t>(n));
        // Written at its place: a write that landed partly before the disk
        // filled up is written again over itself, never after itself.
        while (!writeAllAt(fd, chunk, static_cast<std::size_t>(n), copied)) {
            if (besideDownload_) return Copy::GivenBack;
            if (engine_.runStop().requested() || !diskSpace_.again(errno)) return Copy::Cancelled;
        }
        diskSpace_.wrote();
        if (!besideDownload_) state.progress.meter.add(static_cast<std::uint64_t>(n));
        written += static_cast<std::uint64_t>(n);
        copied += static_cast<std::uint64_t>(n);
    }
    return Copy::Whole;
}

ArchiveUnpack::Unpacked ArchiveUnpack::unpackArchive(FileRecord& record) {
    LauncherState& state = engine_.state();
    LauncherLog& log = engine_.log();
    const std::string folder = state.endpoints.gameFolder.get();
    const std::string archive = listedPath(folder, record.archiveName);
    const std::string destination = destinationOf(folder, record.archiveName);
    const std::string failure = "Unpacking file '" + archive + "' error: ";
    log.write("Unpacking file: '" + archive + "'");
    Unpacked unpacked;
    // What was written of the archive is left as it is found, for the unpack
    // phase to write again: the archive stays, and so does its place on the zip list.
    auto giveBack = [&](const std::string& why) {
        log.write("Unpacking file '" + archive + "': " + why + "; it is unpacked once the download is over.");
        unpacked.givenBack = true;
        return unpacked;
    };

    ZipError error;
    ZipSource source(zip_source_file_create(archive.c_str(), 0, -1, error.get()));
    ZipArchive zip(source ? zip_open_from_source(source.get(), 0, error.get()) : nullptr);
    if (!zip) {
        // Beside the download the cause may be passing (no descriptor to spare).
        if (besideDownload_) return giveBack(std::string("it cannot be opened: ") + error.text());
        log.write(failure + error.text());
        record.damaged = true;
        source.reset();
    } else {
        source.release();  // the archive owns it now
        // A single-file archive's entry must have the listed digest.
        std::optional<Md5Digest> digest;
        if (record.inArchive()) digest.emplace();
        zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < count && !engine_.runStop().requested(); ++i) {
            auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t info;
            if (zip_stat_index(zip.get(), index, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME)) continue;
            const std::string name = info.name;
            if (!isSafeEntryName(name) || isSymbolicLink(zip.get(), index)) {
                log.write(failure + "refused entry '" + name + "': it would be written outside its folder.");
                continue;
            }
            const std::string inGameFolder = normalisedFolderName(destination.substr(folder.size()) + name);
            if (isLauncherFileName(inGameFolder)) {
                log.write(failure + "refused entry '" + name + "': it names one of the launcher's own files.");
                continue;
            }
            // A single-file archive holds the record's file and nothing else.
            if (record.inArchive() && name.back() != '/' && inGameFolder != normalisedFolderName(record.name)) {
                log.write(failure + "refused entry '" + name + "': it is not the file '" + record.name + "'.");
                record.damaged = true;
                continue;
            }
            if (name.back() == '/') {
                if (!createFoldersBelow(folder, destination + name))
                    log.write(failure + "refused entry '" + name +
                              "': a folder on its way is a symbolic link or no folder.");
                continue;
            }
            const std::uint64_t size = (info.valid & ZIP_STAT_SIZE) ? info.size : 0;
            if (record.inArchive() && size != record.size) {
                log.write(failure + "refused entry '" + name + "': it declares " + std::to_string(size) +
                          " bytes instead of " + std::to_string(record.size) + ".");
                record.damaged = true;
                continue;
            }
            ZipEntry entry(zip_fopen_index(zip.get(), index, 0));
            if (!entry) {
                log.write(failure + "Corrupted zip file.");
                record.damaged = true;
                continue;
            }
            const std::string output = destination + name;
            const std::string partial = scratchPathFor(output, ".unpacking");
            if (!createFoldersBelow(folder, output)) {
                log.write(failure + "refused entry '" + name +
                          "': a folder on its way is a symbolic link or no folder.");
                continue;
            }
            UniqueFd fd = createFresh(partial);
            if (!fd) {
                const std::string why = "Failed to create file '" + output + "': " + std::strerror(errno);
                if (besideDownload_) return giveBack(why);
                log.write(failure + why + ".");
                continue;
            }
            if (digest) digest->begin();
            Copy copy = copyEntry(entry.get(), size, fd.get(), digest ? &*digest : nullptr, archive, unpacked.written);
            int writeError = errno;  // of the write that failed, if one did
            const bool closed = fd.close();
            if (!closed) writeError = errno;
            bool whole = closed && copy == Copy::Whole;
            if (copy == Copy::Broken) record.damaged = true;
            entry.reset();
            if (besideDownload_ && (copy == Copy::GivenBack || (copy == Copy::Whole && !closed))) {
                std::remove(partial.c_str());
                return giveBack("writing '" + output + "' failed: " + std::strerror(writeError));
            }
            // The archive itself is not signed, the list is: what a
            // single-file archive holds must have the listed digest.
            std::string md5 = digest && whole ? digest->finishHex() : std::string();
            if (whole && digest && md5 != lowerAscii(record.md5)) {
                log.write(failure + "entry '" + name + "' has the digest " + md5 + " instead of " + record.md5 + ".");
                record.damaged = true;
                whole = false;
            }
            // Only a whole entry takes its real name.
            if (!whole || std::rename(partial.c_str(), output.c_str()) != 0) {
                const int why = errno;
                std::remove(partial.c_str());
                if (copy == Copy::Whole && whole)
                    log.write(failure + "Failed to create file '" + output + "': " + std::strerror(why) + ".");
                whole = false;
            }
            if (engine_.runStop().requested()) break;
            while (!besideDownload_ && engine_.removeOneFromZipList(record.archiveName)) {
            }
            if (digest && whole) engine_.rememberDigest(record.name, md5, lastWriteTime(output));
        }
        zip.reset();  // closed before the archive is deleted
    }
    if (!record.inArchive() || engine_.runStop().requested()) return unpacked;
    // Deleting files makes the download's syncs of the disk slower still than
    // writing them: beside the download the archive waits for the phase.
    if (besideDownload_)
        unpacked.readThrough = true;
    else
        letGo(record);
    return unpacked;
}

void ArchiveUnpack::letGo(const FileRecord& record) {
    const std::string archive = listedPath(engine_.state().endpoints.gameFolder.get(), record.archiveName);
    while (engine_.removeOneFromZipList(record.archiveName)) {
    }
    if (std::remove(archive.c_str()) != 0) engine_.log().write("Deleting file '" + archive + "'cannot delete");
}
