#include "update/server_file_list.h"

#include "core/launcher_files.h"
#include "net/signed_body.h"
#include "net/statement_fetch.h"
#include "net/transport.h"
#include "net/utf8_stream.h"
#include "platform/file_operations.h"
#include "published/file_list.h"
#include "published/tree_layout.h"
#include "update/game_path.h"
#include "update/size_bounds.h"
#include "update/zip_archive.h"

#include <limits>
#include <zip.h>

namespace {

// One attempt at a signed list. The statement comes first, so the list's
// size is known before it is fetched and the fetch stops as soon as the
// list passes it. transferFailure: why the attempt's last transfer failed,
// in libcurl's words; empty when it completed.
bool fetchSignedList(UpdateEngine& engine, const FileListSource& source, const std::string& base, FetchedList& list,
                     std::string& transferFailure) {
    auto refuse = [&engine](const std::string& why) {
        engine.log().write("File list refused: " + why + ".");
        return false;
    };
    FetchedStatement fetched =
        fetchSignedStatement(TreeLayout(base).fileListStatement(), source.listPublicKey, StatementRole::FileList);
    transferFailure = fetched.transferError ? fetched.transferError->reason : std::string();
    const StatementReading& reading = fetched.reading;
    if (!reading.statement) return refuse(reading.problem);
    const SignedStatement& statement = *reading.statement;
    std::optional<std::int64_t> newest;
    if (source.accepted.newestIssued) newest = source.accepted.newestIssued(base);
    if (newest && statement.issued < *newest)
        return refuse("it was issued " + formatIssueTime(statement.issued) +
                      ", before the newest list taken from this server (" + formatIssueTime(*newest) + ")");

    SignedBodyCheck check(statement);
    std::string bytes;
    FetchResult body = transport().getBytes({TreeLayout(base).fileList()}, [&](const char* data, std::size_t size) {
        if (!check.take(std::string_view(data, size))) return std::size_t{0};
        bytes.append(data, size);
        return size;
    });
    transferFailure = body.reason();
    // A transfer that broke off is a failed attempt like any other.
    if (!body && !check.passedSize()) return false;
    if (std::string mismatch = check.mismatch(); !mismatch.empty()) return refuse(mismatch);

    if (source.accepted.remember && statement.issued > newest.value_or(std::numeric_limits<std::int64_t>::min()))
        source.accepted.remember(base, statement.issued);
    Utf8StreamDecoder decoder(list.text);
    decoder.feed(bytes);
    decoder.finish();
    list.signedVersion = statement.version;
    return true;
}

// One attempt at a list without a signature, taken as it arrives.
bool fetchUnsignedList(const std::string& base, std::string& text, std::string& transferFailure) {
    FetchResult list = transport().getText({TreeLayout(base).fileList()});
    text = std::move(list.body);
    transferFailure = list.reason();
    return list.ok();
}

}  // namespace

std::string unsignedListRefusal(const FileListSource& source, const std::string& baseUrl) {
    if (isHttpsUrl(baseUrl) || (source.isLoopback && source.isLoopback(baseUrl))) return {};
    return "The file list of " + baseUrl +
           " is not taken: it is not signed, and plain http from another computer can be changed on the way. "
           "Set list-public-key to the operator's list key, or use an https download-base-url.";
}

std::optional<FetchedList> fetchFileList(UpdateEngine& engine, const FileListSource& source) {
    LauncherState& state = engine.state();
    const std::string base = state.endpoints.downloadBaseUrl.get();
    const bool signedList = !source.listPublicKey.empty();
    std::string transferFailure;  // of the last attempt's last transfer
    const std::string refusal = signedList ? std::string() : unsignedListRefusal(source, base);
    if (!refusal.empty()) {
        if (!engine.unsignedListRefused.exchange(true)) engine.log().write(refusal);
    } else {
        if (!signedList) engine.log().write("File list is not authenticated: no list public key is configured.");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            FetchedList list;
            bool taken = signedList ? fetchSignedList(engine, source, base, list, transferFailure)
                                    : fetchUnsignedList(base, list.text, transferFailure);
            if (taken) return list;
            if (attempt < 3) source.sleep(std::chrono::milliseconds(1000));
        }
    }
    const std::string& why = transferFailure;
    engine.log().write(why.empty() ? "Request file list failed!" : "Request file list failed! " + why);
    state.progress.statusKey = StatusKey::CheckFinish;
    state.progress.playEnabled = true;
    return std::nullopt;
}

void parseFileList(UpdateEngine& engine, const std::string& text) {
    std::uint64_t listTotal = 0;
    LauncherState& state = engine.state();
    const std::string folder = state.endpoints.gameFolder.get();
    engine.setFilesUrl(TreeLayout(state.endpoints.downloadBaseUrl.get()).gameFiles());
    forEachListEntry(text, [&](ListEntry entry) {
        auto record = std::make_unique<FileRecord>();
        record->name = std::move(entry.name);
        record->md5 = std::move(entry.md5);
        if (entry.archive) {
            record->from = FetchFrom::Archive;
            record->archiveName = std::move(*entry.archive);
        } else {
            record->archiveName = record->name;
            if (isResourceArchive(record->name)) record->from = FetchFrom::ResourceArchive;
        }
        if (isLauncherFileName(record->name) || isLauncherFileName(record->archiveName)) {
            engine.log().write("File list: refused name '" + record->name + "' (archive '" + record->archiveName +
                               "'): it names one of the launcher's own files.");
            return;
        }
        if (!isSafeGameName(record->name) || !isSafeGameName(record->archiveName)) {
            engine.log().write("File list: refused name '" + record->name + "' (archive '" + record->archiveName +
                               "'): it would leave the game folder.");
            return;
        }
        record->size = entry.size;
        if (record->size > kLargestRecordSize || record->size > kLargestListTotal - listTotal) {
            engine.log().write("File list: refused name '" + record->name + "': its size " +
                               std::to_string(record->size) + " is beyond what the launcher accepts.");
            return;
        }
        listTotal += record->size;
        state.progress.total += record->size;
        if (state.progress.checkMode == CheckMode::FullCheck && record->resourceArchive() &&
            fileExists(*gamePath(folder, record->name)))
            state.progress.total += archiveContentSize(engine, *record);
        engine.addFile(std::move(record));
    });
}

std::string fileUrl(const UpdateEngine& engine, const FileRecord& record) {
    return engine.filesUrl() + gameFileUrlPath(record.archiveName);
}

std::uint64_t archiveContentSize(UpdateEngine& engine, const FileRecord& record) {
    LauncherState& state = engine.state();
    auto path = gamePath(state.endpoints.gameFolder.get(), record.archiveName);
    if (!path) return 0;
    const std::string prefix = "Zip file '" + *path + "' get info error: ";
    int error = 0;
    ZipArchive archive(zip_open(path->c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        engine.log().write(prefix + ZipError(error).text());
        return 0;
    }
    std::uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count && !state.stops.cancelTransfers; ++i) {
        zip_stat_t info;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info) != 0 ||
            !(info.valid & ZIP_STAT_SIZE)) {
            engine.log().write(prefix + "get stat not success!");
            continue;
        }
        total += info.size;
    }
    return total;
}
