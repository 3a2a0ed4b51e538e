#include "update/server_file_list.h"

#include "core/launcher_files.h"
#include "core/progress_sampler.h"
#include "net/sha256_digest.h"
#include "net/signed_body.h"
#include "net/statement_fetch.h"
#include "net/transport.h"
#include "net/utf8_stream.h"
#include "platform/file_operations.h"
#include "published/file_list.h"
#include "published/tree_layout.h"
#include "update/game_file_query.h"
#include "update/game_path.h"
#include "update/held_file_list.h"
#include "update/size_bounds.h"
#include "update/statement_times.h"
#include "update/zip_archive.h"

#include <limits>
#include <zip.h>

namespace {

// A statement is a few hundred bytes; an unsigned list has no signed size
// to stop at, and no game's list comes near this.
constexpr std::uint64_t kLargestStatement = 64 * 1024;
constexpr std::uint64_t kLargestUnsignedList = std::uint64_t{256} << 20;

// The list and its statement may take long on a slow link: they are ended
// when they stop moving, or pass the size, never for the time they take.
GetLimits listLimits(const FileListSource& source, std::uint64_t largest) {
    return GetLimits::whileMoving(source.stallLimit, largest);
}

// Asks for url with the validators of what is held, if anything.
FetchRequest askFor(const std::string& url, const HeldCopy& held) {
    FetchRequest request{url};
    if (held.present) {
        request.ifNoneMatch = held.etag;
        request.ifModifiedSince = held.lastModified;
    }
    return request;
}

// A list that keeps arriving is progress, which keeps a watch for runs that
// no longer move from giving up on a slow link. Each transfer of it is a
// progress phase of its own, towards its signed size when there is one.
void arrived(UpdateEngine& engine, std::size_t bytes) { engine.state().progress.meter.add(bytes); }

HeldCopy copyOf(std::string bytes, const FetchResult& answer) {
    return {std::move(bytes), answer.etag, answer.lastModified, true};
}

// Why bytes are not the body a statement signs; empty when they are.
std::string mismatchOf(const SignedStatement& statement, const std::string& bytes) {
    SignedBodyCheck check(statement);
    check.take(bytes);
    return check.mismatch();
}

// A list body, as it arrived or as held when the server answered 304.
struct ListBody {
    FetchResult answer;
    std::string bytes;
    bool unchanged = false;
};

// One GET of the signed list, checked against statement as it arrives.
// mismatch: why the body is not the signed one; empty when it is, or when
// the transfer broke off before that could be told.
ListBody getSignedBody(UpdateEngine& engine, const FetchRequest& request, const SignedStatement& statement,
                       const GetLimits& limits, std::string& mismatch) {
    ListBody body;
    SignedBodyCheck check(statement);
    startProgressPhase(engine.state(), 0, statement.size);
    body.answer = transport().getBytes(
        request,
        [&](const char* data, std::size_t size) {
            if (!check.take(std::string_view(data, size))) return std::size_t{0};
            body.bytes.append(data, size);
            arrived(engine, size);
            return size;
        },
        limits);
    mismatch = body.answer || check.passedSize() ? check.mismatch() : std::string();
    return body;
}

// The signed list, asked with the validators of the held copy. A 304
// stands for that copy, which must pass the same check; when it does not,
// the list is asked for whole.
ListBody fetchSignedBody(UpdateEngine& engine, const FileListSource& source, const std::string& url,
                         const SignedStatement& statement, const HeldCopy& held, std::string& mismatch) {
    const GetLimits limits = listLimits(source, 0);  // the signed size bounds it
    ListBody body = getSignedBody(engine, askFor(url, held), statement, limits, mismatch);
    if (!held.present || !body.answer || body.answer.status != 304) return body;
    mismatch = mismatchOf(statement, held.bytes);
    if (mismatch.empty()) {
        body.bytes = held.bytes;
        body.unchanged = true;
        return body;
    }
    engine.log().write("File list: the kept copy is not the signed list (" + mismatch + "); it is fetched whole.");
    return getSignedBody(engine, {url}, statement, limits, mismatch);
}

// One attempt at a signed list. The statement comes first, so the list's
// size is known before it is fetched and the fetch stops as soon as the
// list passes it. transferFailure: why the attempt's last transfer failed,
// in libcurl's words; empty when it completed.
bool fetchSignedList(UpdateEngine& engine, const FileListSource& source, const std::string& base, HeldFileList& held,
                     const HeldCopy& keptList, FetchedList& list, std::string& transferFailure) {
    auto refuse = [&engine](const std::string& why) {
        engine.log().write("File list refused: " + why + ".");
        return false;
    };
    const TreeLayout tree(base);
    const GetLimits statementLimits = listLimits(source, kLargestStatement);
    FetchedStatement fetched = fetchSignedStatement(askFor(tree.fileListStatement(), held.statement), statementLimits,
                                                    held.statement.present ? held.statement.bytes : std::string(),
                                                    source.listPublicKey, StatementRole::FileList);
    if (fetched.unchanged && !fetched.reading.statement) {
        engine.log().write("File list: the kept statement is not taken (" + fetched.reading.problem +
                           "); it is fetched whole.");
        fetched = fetchSignedStatement({tree.fileListStatement()}, statementLimits, {}, source.listPublicKey,
                                       StatementRole::FileList);
    }
    transferFailure = fetched.transferError ? fetched.transferError->reason : std::string();
    const StatementReading& reading = fetched.reading;
    if (!reading.statement) return refuse(reading.problem);
    const SignedStatement& statement = *reading.statement;
    // A clock set wrong where the list was signed must not lock players out
    // of every later list: a time far ahead of this computer's is refused,
    // and never becomes the newest.
    const std::int64_t now = source.now();
    std::optional<TakenStatement> newest;
    if (source.accepted.newest) newest = source.accepted.newest(base, source.listPublicKey);
    const std::string statementSha256 = sha256Hex(fetched.text);
    const StatementTimes times = judgeStatementTimes(statement, statementSha256, now, newest, "list");
    using Problem = StatementTimes::Problem;
    if (times.problem == Problem::Ahead)
        return refuse(times.why + "; the clock of the operator or of this computer is wrong");
    if (times.problem == Problem::Expired)
        return refuse(times.why + "; the server offers no newer list. The game files on disk can still be played");
    if (times.problem != Problem::None) return refuse(times.why);
    if (newestIsAhead(newest, now)) {
        engine.log().write("File list: the newest list time kept for this server, " + formatIssueTime(newest->issued) +
                           ", is more than a day after this computer's time; it is not held against lists.");
        newest.reset();
    }

    std::string mismatch;
    ListBody body = fetchSignedBody(engine, source, tree.fileList(), statement, held.list, mismatch);
    transferFailure = body.answer.reason();
    // A transfer that broke off is a failed attempt like any other.
    if (!body.answer && mismatch.empty()) return false;
    if (!mismatch.empty()) {
        // A list and a statement from two moments (a publish broken off
        // between them, a cache holding one longer): a statement that signs
        // the list kept from an earlier start stands for that list.
        if (!keptList.present || !mismatchOf(statement, keptList.bytes).empty()) return refuse(mismatch);
        engine.log().write("File list: the server's list is not the signed one (" + mismatch +
                           "); the kept copy, which the statement signs, is taken.");
        held.list = keptList;
        body.bytes = keptList.bytes;
        body.unchanged = true;
    }

    if (source.accepted.remember && (!newest || statement.issued > newest->issued || newest->sha256.empty()))
        source.accepted.remember(base, source.listPublicKey, {statement.issued, statementSha256});
    if (fetched.unchanged && body.unchanged) {
        engine.log().write("File list: unchanged on the server; the kept copy is taken.");
    } else {
        if (!fetched.unchanged) held.statement = {fetched.text, fetched.etag, fetched.lastModified, true};
        if (!body.unchanged) held.list = copyOf(body.bytes, body.answer);
        if (!source.keptIn.empty() && !writeHeldFileList(source.keptIn, held))
            engine.log().write("File list: it could not be kept in " + source.keptIn +
                               "; the next start fetches it whole.");
    }
    Utf8StreamDecoder decoder(list.text);
    decoder.feed(body.bytes);
    decoder.finish();
    list.signedVersion = statement.version;
    return true;
}

// One attempt at a list without a signature, taken as it arrives; a 304
// stands for the held copy.
bool fetchUnsignedList(UpdateEngine& engine, const FileListSource& source, const std::string& base, HeldFileList& held,
                       std::string& text, std::string& transferFailure) {
    std::string bytes;
    startProgressPhase(engine.state(), 0, 0);
    FetchResult list = transport().getBytes(
        askFor(TreeLayout(base).fileList(), held.list),
        [&](const char* data, std::size_t size) {
            bytes.append(data, size);
            arrived(engine, size);
            return size;
        },
        listLimits(source, kLargestUnsignedList));
    transferFailure = list.reason();
    if (!list.ok()) return false;
    if (list.status == 304 && held.list.present) {
        engine.log().write("File list: unchanged on the server; the kept copy is taken.");
        bytes = held.list.bytes;
    } else if (list.status == 200) {
        held.list = copyOf(bytes, list);
        if (!source.keptIn.empty() && !writeHeldFileList(source.keptIn, held))
            engine.log().write("File list: it could not be kept in " + source.keptIn +
                               "; the next start fetches it whole.");
    } else {
        // An error page is no list: read as one, it names no file, and an
        // empty list would pass for a matching folder.
        transferFailure = "HTTP " + std::to_string(list.status);
        engine.log().write("File list: the server answered HTTP " + std::to_string(list.status) + ".");
        return false;
    }
    Utf8StreamDecoder decoder(text);
    decoder.feed(bytes);
    decoder.finish();
    return true;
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
        // What an earlier start kept; a copy found wanting is no longer offered.
        HeldFileList held = source.keptIn.empty() ? HeldFileList{base, {}, {}} : readHeldFileList(source.keptIn, base);
        const HeldCopy keptList = held.list;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            FetchedList list;
            bool taken = signedList ? fetchSignedList(engine, source, base, held, keptList, list, transferFailure)
                                    : fetchUnsignedList(engine, source, base, held, list.text, transferFailure);
            if (taken) return list;
            // Validators may be weak (a time in seconds and a size): after a
            // failed attempt the server is asked for both files whole.
            held.statement.present = false;
            held.list.present = false;
            if (attempt < 3) source.sleep(std::chrono::milliseconds(1000));
        }
    }
    const std::string& why = transferFailure;
    engine.log().write(why.empty() ? "Request file list failed!" : "Request file list failed! " + why);
    state.progress.statusKey = StatusKey::CheckFinish;
    state.progress.playEnabled = true;
    return std::nullopt;
}

std::uint64_t parseFileList(UpdateEngine& engine, const std::string& text) {
    std::uint64_t listTotal = 0;
    std::uint64_t checkTotal = 0;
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
        checkTotal += record->size;
        if (state.progress.checkMode == CheckMode::FullCheck && record->resourceArchive() &&
            fileExists(*gamePath(folder, record->name)))
            checkTotal += archiveContentSize(engine, *record);
        engine.addFile(std::move(record));
    });
    return checkTotal;
}

std::string fileUrl(const UpdateEngine& engine, const FileRecord& record) {
    return engine.filesUrl() + gameFileUrlPath(record.archiveName) + gameFileQuery(record);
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
    for (zip_int64_t i = 0; i < count && !engine.runStop().requested(); ++i) {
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
