#include "update/file_check.h"

#include "net/http_client.h"
#include "platform/file_operations.h"
#include "platform/unique_fd.h"
#include "update/game_path.h"
#include "update/size_bounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FileCheck::fileDigest(const std::string& path, std::uint64_t expectedSize, bool countProgress) {
    UniqueFd fd = openNoFollow(path, O_RDONLY);
    if (!fd) return "";
    LauncherState& state = engine_.state();
    resources_.md5.begin();
    std::uint64_t read = 0;
    while (!state.stops.cancelTransfers) {
        ssize_t n = ::read(fd.get(), resources_.buffer.data(), resources_.buffer.size());
        if (n <= 0) break;
        resources_.md5.add(resources_.buffer.data(), static_cast<std::size_t>(n));
        if (countProgress) {
            state.progress.meter.add(static_cast<std::uint64_t>(n));
            read += static_cast<std::uint64_t>(n);
        }
    }
    if (countProgress) {
        if (read < expectedSize) state.progress.meter.add(expectedSize - read);
        else if (read > expectedSize) state.progress.meter.subtract(read - expectedSize);
    }
    fd.reset();
    return resources_.md5.finishHex();
}

bool FileCheck::needsDownload(FileRecord& record) {
    LauncherState& state = engine_.state();
    state.progress.statusKey = StatusKey::CheckFiles;
    const std::string folder = state.endpoints.gameFolder.get();
    const std::string path = *gamePath(folder, record.name);
    if (state.progress.checkMode == CheckMode::FullCheck) {
        if (fileExists(path)) {
            std::string digest = fileDigest(path, record.size, true);
            engine_.rememberDigest(record.name, digest, lastWriteTime(path));
            return lowerAscii(record.md5) != lowerAscii(digest);
        }
        state.progress.meter.add(record.size);
        return true;
    }
    state.progress.meter.add(record.size);
    if (record.inArchive && fileExists(*gamePath(folder, record.archiveName))) return true;
    return !fileExists(path);
}

void FileCheck::sizeArchive(FileRecord& record) {
    LauncherLog& log = engine_.log();
    log.write("File '" + record.name + "' request zip size.");
    CURL* handle = curl_easy_init();
    if (!handle) {
        log.write("File '" + record.name + "' request zip size error.");
        return;
    }
    engine_.sizeQueryFile.set(record.name);
    auto length = HttpClient::querySize(record.url, handle, &engine_.state().stops.cancelTransfers);
    engine_.sizeQueryFile.set("");
    curl_easy_cleanup(handle);
    if (!length) {
        // No usable length: no parts can be planned for it.
        log.write("File '" + record.name + "' request zip size error: the server sent no length.");
        return;
    }
    const std::uint64_t largest = largestArchiveSize(record.size, record.name);
    if (*length > largest) {
        log.write("File '" + record.name + "' request zip size error: the server's length " + std::to_string(*length) +
                  " exceeds the " + std::to_string(largest) + " bytes its file can need.");
        return;
    }
    record.downloadSize = *length;
    const std::string archive = *gamePath(engine_.state().endpoints.gameFolder.get(), record.archiveName);
    struct stat info {};
    if (engine_.inZipList(record.archiveName) && ::stat(archive.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) == *length)
        record.archiveReady = true;
}

std::uint64_t FileCheck::checkFiles(const Unpack& unpack) {
    LauncherState& state = engine_.state();
    LauncherLog& log = engine_.log();
    log.write("Checking files for the need to download.");
    std::uint64_t bytesToDownload = 0;
    const auto& files = engine_.files();
    for (std::size_t i = files.size(); i-- > 0 && !state.stops.cancelTransfers;) {
        FileRecord& record = *files[i];
        log.write("Checking file '" + record.name + "'.");
        if (needsDownload(record)) {
            log.write("File '" + record.name + "' need to download.");
            if (record.inArchive) sizeArchive(record);
            else record.downloadSize = record.size;
            if (!record.archiveReady) bytesToDownload += record.downloadSize;
            continue;
        }
        if (state.progress.checkMode == CheckMode::FullCheck && record.resourceArchive) unpack(record);
        if (engine_.inZipList(record.archiveName)) {
            if (fileExists(*gamePath(state.endpoints.gameFolder.get(), record.archiveName))) {
                record.archiveReady = true;
                continue;
            }
            engine_.removeOneFromZipList(record.archiveName);
        }
        engine_.removeFile(i);
    }
    return bytesToDownload;
}
