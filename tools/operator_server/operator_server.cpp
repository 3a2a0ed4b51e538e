/*
 * Answers HTTP requests on one port from state that can be changed while it serves. A WireServer
 * hands each request to Impl::serve, which under one mutex lets route() build the reply,
 * pickFault() choose a fault, prepareAnswer() combine the two, and the log take its entry. The
 * observer and the sending come after the mutex is released, so a slow client holds up no setter.
 * The setters take that same mutex, and file changes go through Impl::put, which keeps contents,
 * statement times and ETags in step. Contents are looked up in the order memory, served tree,
 * defaults.
 */
#include "tools/operator_server/operator_server.h"

#include "core/base64.h"
#include "net/sha256_digest.h"
#include "published/tree_paths.h"
#include "published/version_files.h"
#include "tools/operator_server/publish.h"
#include "tools/operator_server/wire.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/statement_file.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#ifndef OPERATOR_LAUNCHER_VERSION
// Text of the default launcher version file when the build defines no other.
#define OPERATOR_LAUNCHER_VERSION "1"
#endif

namespace operator_server {

// This and the factories after it set just the fields their kind uses; skip 0, count -1 and an
// empty method stay, so an unmodified fault hits each matching request.
Fault Fault::stall(std::uint64_t afterBytes) {
    Fault f;
    f.kind = FaultKind::Stall;
    f.bytes = afterBytes;
    return f;
}
Fault Fault::hang() {
    Fault f;
    f.kind = FaultKind::Hang;
    return f;
}
Fault Fault::reset(std::uint64_t afterBytes) {
    Fault f;
    f.kind = FaultKind::Reset;
    f.bytes = afterBytes;
    return f;
}
Fault Fault::wrongLength(std::int64_t delta) {
    Fault f;
    f.kind = FaultKind::WrongLength;
    f.delta = delta;
    return f;
}
Fault Fault::ignoreRanges() {
    Fault f;
    f.kind = FaultKind::IgnoreRanges;
    return f;
}
Fault Fault::wrongTotal(std::int64_t delta) {
    Fault f;
    f.kind = FaultKind::WrongTotal;
    f.delta = delta;
    return f;
}
Fault Fault::errorPage(int status) {
    Fault f;
    f.kind = FaultKind::ErrorPage;
    f.status = status;
    return f;
}
Fault Fault::rateLimit(std::uint64_t bytesPerSecond) {
    Fault f;
    f.kind = FaultKind::RateLimit;
    f.bytesPerSecond = bytesPerSecond;
    return f;
}
Fault Fault::endless() {
    Fault f;
    f.kind = FaultKind::Endless;
    return f;
}
Fault Fault::redirect(int status, std::string location) {
    Fault f;
    f.kind = FaultKind::Redirect;
    f.status = status;
    f.location = std::move(location);
    return f;
}
// Like the other modifiers, returns a changed copy, so calls chain.
// errorPage(503).after(1).times(2) lets request 1 through, faults requests 2 and 3, and lets
// requests from 4 on through.
Fault Fault::times(int n) const {
    Fault f = *this;
    f.count = n;
    return f;
}
Fault Fault::after(int n) const {
    Fault f = *this;
    f.skip = n;
    return f;
}
Fault Fault::retryAfterHeader(std::string value) const {
    Fault f = *this;
    f.retryAfter = std::move(value);
    return f;
}
Fault Fault::only(std::string m) const {
    Fault f = *this;
    f.method = std::move(m);
    return f;
}

namespace {

const std::string kLauncherPath = servedPathOf(kTreeLauncher);
const std::string kFileListPath = servedPathOf(kTreeFileList);
// The closing slash keeps publishGame's prefix test from catching a sibling that merely starts the
// same, as "/game10/x" would with "/game1".
const std::string kGameFilesPrefix = servedPathOf(kTreeGameFiles) + "/";
const std::string kMaintenancePath = servedPathOf(kTreeMaintenance);
const std::string kLauncherVersionPath = servedPathOf(kTreeLauncherVersion);
const std::string kGameVersionPath = servedPathOf(kTreeGameVersion);

const std::string& signedPath(SignedFile which) {
    return which == SignedFile::Launcher ? kLauncherPath : kFileListPath;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using publisher::SigningKey;

std::string sha256Hex(const std::string& bytes) {
    Sha256Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}

// A file of the served tree, opened; nothing for a path that is not one:
// no segment may be empty or begin with "." (which also keeps ".." and the
// publisher's own folder out), and no link may lead out of the tree.
struct TreeFile {
    // Open descriptor; info is read from it, not from the name, so both describe the same file
    // even if the name is replaced meanwhile.
    UniqueFd fd;
    struct stat info {};
};

// root must already be a real path, as serveTree stores it, or the prefix test below would fail
// for good files. A NUL is refused because c_str() would end there and another name than the
// checked one would be opened.
std::optional<TreeFile> openInTree(const std::string& root, const std::string& path) {
    if (root.empty() || path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // "<=" gives a trailing slash one more round: for "/a/" start reaches 3, the size, the segment
    // found there is empty, and the path is refused. For "/a" start jumps to 3, past size 2, and
    // the loop ends.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start || path[start] == '.') return std::nullopt;
        start = end + 1;
    }
    char resolved[PATH_MAX];
    // Compared after links are resolved, and with a slash added to root, so "/srv/tree2/x" does
    // not pass for root "/srv/tree".
    if (!::realpath((root + path).c_str(), resolved) || std::string(resolved).rfind(root + "/", 0) != 0)
        return std::nullopt;
    TreeFile file;
    file.fd = UniqueFd(::open(resolved, O_RDONLY | O_CLOEXEC));
    // Folders and devices are not served, just regular files.
    if (!file.fd || ::fstat(file.fd.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) return std::nullopt;
    return file;
}

// Collects the whole body in one string, so a large tree file is held in memory while its
// statement is made.
std::string bodyText(const Body& body) {
    std::string text;
    body.forEach(0, body.size(), 1 << 20, [&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    return text;
}

// Returns -1 for a character that is no hex digit; formDecode uses that to leave a malformed
// escape as it stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form and query decoding as a PHP site does it: "+" is a blank, "%XX" a byte.
std::string formDecode(std::string_view text) {
    // One pass, so a decoded byte is not decoded again: "a%2Bb+c" becomes "a+b c", where 2 * 16 +
    // 11 = 43 is "+". An incomplete or bad escape such as "%4" at the end or "%zz" is kept
    // literally.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The first value of each field; later repeats are ignored.
std::map<std::string, std::string> parseForm(std::string_view text) {
    // Splits at "&" and "=" before decoding, so "%26" in a value cannot end it. "a=1&a=2&b" gives
    // a = "1" and b = "", as emplace leaves an existing field alone; pairs without a name are
    // dropped.
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        auto eq = pair.find('=');
        std::string name = formDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
        if (!name.empty()) fields.emplace(std::move(name), std::move(value));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return fields;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    // The length is tested first, since the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string contentTypeFor(const std::string& path) {
    if (endsWith(path, ".dat") || endsWith(path, ".sig") || endsWith(path, ".txt")) return "text/plain";
    if (endsWith(path, ".zip")) return "application/zip";
    return "application/octet-stream";
}

bool patternMatches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

const char* statusName(int code) {
    switch (code) {
        case 0:
            return "Offline";
        case 1:
            return "Online";
        case 2:
            return "Maintenance";
        default:
            return "Unknown";
    }
}

// Inserts both texts unescaped, so they have to be valid HTML already; the callers here pass fixed
// words.
std::string htmlPage(const std::string& title, const std::string& text) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
           title + "</h1><p>" + text + "</p></body></html>\n";
}

Reply textReply(int status, std::string contentType, std::string body) {
    Reply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    reply.body = bytesBody(std::make_shared<const std::string>(std::move(body)));
    return reply;
}

// Differs from textReply in marking the body rangeable and carrying the validators of the file.
Reply fileReply(const std::string& path, std::shared_ptr<const Body> body, std::string etag = {},
                std::string lastModified = {}) {
    Reply reply;
    reply.contentType = contentTypeFor(path);
    reply.body = std::move(body);
    reply.rangeable = true;
    reply.etag = std::move(etag);
    reply.lastModified = std::move(lastModified);
    return reply;
}

// The literal "GMT" is right because gmtime_r gives UTC. The day and month names follow the
// LC_TIME locale, and HTTP wants the English ones of the "C" locale. 0 gives "Thu, 01 Jan 1970
// 00:00:00 GMT".
std::string httpDate(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// A statement made here changes only with what it states.
Reply statementReply(std::string text) {
    // Starts with an empty body because text is still needed for the hash and is moved in last.
    // The ETag takes 16 hex digits, 64 bits, of the hash; its "s" keeps it apart from the "m" tags
    // of files set in memory.
    Reply reply = textReply(200, "text/plain", "");
    reply.etag = "\"s" + sha256Hex(text).substr(0, 16) + "\"";
    reply.body = bytesBody(std::make_shared<const std::string>(std::move(text)));
    return reply;
}

}  // namespace

// All state of the server. The mutex is not recursive, so code that holds it calls these methods
// and not the public ones, which lock again.
struct OperatorServer::Impl {
    struct Rule {
        std::string pattern;
        Fault fault;
        // Requests that matched path and method, the skipped ones included; used counts just those
        // that were faulted.
        int seen = 0;
        int used = 0;
    };

    // The launcher has no default, so find() has nothing for it until one is set or a tree holds
    // one. The defaults get a time and a generation at once, so their statements and ETags work
    // before the first put().
    explicit Impl(const Options& o) : options(o), launcherKey(keyFrom(o.keyFile)), listKey(keyFrom(o.listKeyFile)) {
        // Served unless set here or found in a tree.
        const std::pair<std::string, std::string> served[] = {
            {kMaintenancePath, maintenanceFileText(false)},
            {kGameVersionPath, versionFileText("1")},
            {kLauncherVersionPath, versionFileText(OPERATOR_LAUNCHER_VERSION)},
            {kFileListPath, ""},
        };
        for (const auto& [path, text] : served) {
            defaults[path] = std::make_shared<const std::string>(text);
            issued[path] = nowSeconds();
            generations[path] = ++lastGeneration;
        }
    }

    static SigningKey keyFrom(const std::string& file) {
        // With no file named, the key is new for each server, and so is the public key clients
        // must be given.
        return file.empty() ? SigningKey::generate() : SigningKey::loadOrCreate(file);
    }

    // A file's statement is issued when the file is set, and its ETag is new.
    // A version file changes its signed file's statement too. Each statement
    // is issued after the one before, as launchers take a second statement
    // of the same time only when it is the same.
    void put(const std::string& path, std::string bytes) {
        files[path] = std::make_shared<const std::string>(std::move(bytes));
        reissue(path);
        // The statement of the file list carries the game version, so it changes although the list
        // does not.
        if (path == kGameVersionPath) reissue(kFileListPath);
        if (path == kLauncherVersionPath) reissue(signedPath(SignedFile::Launcher));
        // Raised for path alone: a signed file whose version changed keeps its bytes, so its ETag
        // stays too.
        generations[path] = ++lastGeneration;
    }
    void reissue(const std::string& path) {
        auto before = issued.find(path);
        // Three changes while the clock shows 1000 are issued at 1000, 1001 and 1002. A clock set
        // back cannot lower the time either; the price is that it may run ahead of the clock.
        issued[path] = before == issued.end() ? nowSeconds() : std::max(nowSeconds(), before->second + 1);
    }

    // Where a path's bytes come from: set here, the tree, or the defaults.
    enum class Origin { None, Memory, Tree, Default };
    // Result of find(). With origin None there is no body, so callers may test either one.
    struct Found {
        Origin origin = Origin::None;
        std::shared_ptr<const Body> body;
        std::int64_t modified = 0;  // seconds since 1970, for a tree file
        std::string etag{};         // a tree file's from its time and size, as nginx makes it
    };
    // Opens a tree file anew on each call, so a change on disk shows at the next request.
    Found find(const std::string& path) const {
        if (auto file = files.find(path); file != files.end()) return {Origin::Memory, bytesBody(file->second)};
        if (auto file = openInTree(tree, path)) {
            // Size and time are read out here, before the descriptor moves into the body. Seconds
            // 255, nanoseconds 16 and size 4096 give the ETag "ff.10-1000"; the nanoseconds tell
            // apart two writes within one second.
            const auto size = static_cast<std::uint64_t>(file->info.st_size);
            const auto& time = file->info.st_mtim;
            return {Origin::Tree, fileBody(std::move(file->fd), size), time.tv_sec,
                    "\"" + hex(static_cast<std::uint64_t>(time.tv_sec)) + "." +
                        hex(static_cast<std::uint64_t>(time.tv_nsec)) + "-" + hex(size) + "\""};
        }
        // Last, so a tree's own version or list file hides the default.
        if (auto file = defaults.find(path); file != defaults.end()) return {Origin::Default, bytesBody(file->second)};
        return {};
    }

    Reply served(const std::string& path, Found found) const {
        if (found.origin == Origin::Tree)
            return fileReply(path, std::move(found.body), std::move(found.etag), httpDate(found.modified));
        // Tagged by generation, not by content: setting the same bytes again still makes a new
        // ETag. The constructor uses up 1 to 4, so the first file put gets "m5".
        auto generation = generations.find(path);
        std::string etag = generation == generations.end() ? std::string() : "\"m" + hex(generation->second) + "\"";
        return fileReply(path, std::move(found.body), std::move(etag));
    }

    // Empty both for an empty file and for a path with nothing behind it.
    std::string text(const std::string& path) const {
        Found found = find(path);
        return found.body ? bodyText(*found.body) : std::string();
    }

    // Size and hash come from the same bytes, read once, so they agree even if a tree file is
    // rewritten meanwhile. The version is looked up on its own and may come from another origin
    // than the signed file, such as a version set here for a launcher in the tree.
    SignedStatement statementFor(SignedFile which) const {
        const Found found = find(signedPath(which));
        const std::string bytes = found.body ? bodyText(*found.body) : std::string();
        SignedStatement statement;
        statement.role = which == SignedFile::Launcher ? StatementRole::Launcher : StatementRole::FileList;
        statement.version = versionIn(text(which == SignedFile::Launcher ? kLauncherVersionPath : kGameVersionPath));
        statement.size = bytes.size();
        statement.sha256 = sha256Hex(bytes);
        auto when = issued.find(signedPath(which));
        // A tree file is dated by its modification time, as put() never saw it; one set here or by
        // default has its recorded time, and one without a record takes the present.
        statement.issued = found.origin == Origin::Tree ? found.modified
                           : when == issued.end()       ? nowSeconds()
                                                        : when->second;
        return statement;
    }

    // The ".sig" file's text; bytes in extra are signed along, which makes a
    // well-formed signature that matches nothing.
    std::string signStatement(const SignedStatement& statement, const std::string& extra = {}) const {
        // The role in the statement picks the key, so a launcher statement is not signed with the
        // list's key.
        return publisher::statementFile(statement, statement.role == StatementRole::Launcher ? launcherKey : listKey,
                                        extra);
    }

    // Everything below is called with mutex held.
    Reply route(const HttpRequest& request);
    Reply signIn(const HttpRequest& request);
    Reply serverStatus() const;
    Reply newsAnswer() const;
    // Not const: it moves the counters of the rules it passes.
    std::optional<Fault> pickFault(const HttpRequest& request);

    // Unlike the methods above, takes the mutex itself and must be entered without it.
    void serve(const HttpRequest& request, Connection& connection);

    Options options;
    SigningKey launcherKey;
    SigningKey listKey;
    // Null until start() succeeds, and kept after stop().
    std::unique_ptr<WireServer> wire;
    int port = 0;

    // Guards the members after it. The keys and options before it are fixed by the constructor and
    // are read without it.
    mutable std::mutex mutex;
    // Path to contents. The strings are const and put() swaps the pointer, so a body still holding
    // the old one is not changed while it is sent.
    std::map<std::string, std::shared_ptr<const std::string>> files;
    std::map<std::string, std::shared_ptr<const std::string>> defaults;
    std::string tree;                                  // the served tree's real path; empty when none
    std::map<std::string, std::int64_t> issued;        // seconds since 1970
    std::map<std::string, std::uint64_t> generations;  // of what is set here, for its ETag
    // One counter for all paths, never set back, so a path removed and set again does not get an
    // old ETag.
    std::uint64_t lastGeneration = 0;
    // A file without an entry counts as Valid.
    std::map<SignedFile, SignatureMode> signatureModes;
    std::map<std::string, std::string> accounts;
    GameServerStatus mainStatus;
    GameServerStatus secondStatus;
    std::vector<NewsEntry> news;
    std::map<std::string, std::string> answers;
    std::vector<LanguageRecord> languages;
    std::vector<Rule> rules;
    std::vector<LoggedRequest> log;
    std::function<void(const LoggedRequest&)> observer;
};

// Reads the body of a POST and the query otherwise. A refusal is also status 200 and differs just
// in "success"; a missing field, an unknown login and a wrong password look the same.
Reply OperatorServer::Impl::signIn(const HttpRequest& request) {
    auto fields =
        parseForm(request.method == "POST" ? std::string_view(request.body) : std::string_view(request.query));
    bool accepted = false;
    auto login = fields.find("login"), password = fields.find("password");
    if (login != fields.end() && password != fields.end()) {
        auto account = accounts.find(login->second);
        accepted = account != accounts.end() && account->second == password->second;
    }
    return textReply(200, "application/json", nlohmann::json{{"success", accepted}}.dump());
}

Reply OperatorServer::Impl::serverStatus() const {
    // Ordered, so the fields leave in the order added: the second server's with the suffix "2",
    // then the main server's without one.
    nlohmann::ordered_json answer;
    auto add = [&answer](const std::string& suffix, const GameServerStatus& s) {
        answer["status" + suffix] = s.code;
        answer["status_name" + suffix] = statusName(s.code);
        answer["timer" + suffix] = s.maintenanceEnd;
        answer["players" + suffix] = s.players;
    };
    add("2", secondStatus);
    add("", mainStatus);
    return textReply(200, "application/json", answer.dump());
}

Reply OperatorServer::Impl::newsAnswer() const {
    // Made an array explicitly; without news a plain value would be sent as null instead of [].
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const auto& entry : news)
        data.push_back({{"title", entry.title}, {"category", entry.category}, {"id", entry.id}, {"type", entry.type}});
    nlohmann::ordered_json answer;
    answer["data"] = std::move(data);
    return textReply(200, "application/json", answer.dump());
}

// The order decides who wins: a fixed answer, the built-in pages, a file set here, a generated
// statement, then tree and defaults. Methods are not told apart here, except by signIn.
Reply OperatorServer::Impl::route(const HttpRequest& request) {
    const std::string& path = request.path;
    if (auto answer = answers.find(path); answer != answers.end())
        return textReply(200, endsWith(path, ".php") ? "application/json" : contentTypeFor(path), answer->second);

    if (path == "/api/check_user_auth_data.php") return signIn(request);
    if (path == "/api/get_game_server_status.php") return serverStatus();
    if (path == "/api/get_news.php") return newsAnswer();
    if (path == "/account/setlang") {
        auto fields = parseForm(request.query);
        // A missing field is recorded as empty. The record is made even when a fault then replaces
        // the answer, as serve() routes before it picks the fault.
        languages.push_back({fields["account"], fields["lang"], request.query});
        return textReply(200, "text/plain", "OK");
    }
    for (const char* community : {"telegram", "discord", "youtube"}) {
        if (path == std::string("/community/") + community)
            return textReply(200, "text/html", htmlPage(community, "The community of the game."));
    }

    // Before the statements, so a ".sig" set with setFile is sent instead of a generated one.
    if (auto file = files.find(path); file != files.end())
        return served(path, {Origin::Memory, bytesBody(file->second)});

    std::optional<SignedFile> which;
    for (SignedFile file : {SignedFile::Launcher, SignedFile::FileList})
        if (path == statementPathOf(signedPath(file))) which = file;
    if (which) {
        // The origin of the signed file, not of its ".sig", decides. Tree and Valid falls through
        // to the ".sig" on disk; tree and Wrong is signed here with "#" added; memory or default
        // and Valid is signed here as it is. With no signed file, the path is looked up like any
        // other.
        const Origin origin = find(signedPath(*which)).origin;
        const SignatureMode mode = signatureModes.count(*which) ? signatureModes[*which] : SignatureMode::Valid;
        if (origin != Origin::None && mode == SignatureMode::Missing)
            return textReply(404, "text/html", htmlPage("404 Not Found", "Nothing here."));
        // A tree's statement is its publisher's; any other is made here.
        if (origin != Origin::None && (origin != Origin::Tree || mode != SignatureMode::Valid)) {
            // A well-formed statement whose signature was made over different bytes.
            return statementReply(signStatement(statementFor(*which), mode == SignatureMode::Wrong ? "#" : ""));
        }
    }
    if (Found found = find(path); found.body) return served(path, std::move(found));
    return textReply(404, "text/html", htmlPage("404 Not Found", "Nothing here."));
}

// A rule counts just the requests that reach it. With times(1) first and after(1) second on one
// path, request 1 is faulted by the first rule unseen by the second, request 2 is the one the
// second lets through, and request 3 is faulted by the second.
std::optional<Fault> OperatorServer::Impl::pickFault(const HttpRequest& request) {
    for (auto& rule : rules) {
        if (!patternMatches(rule.pattern, request.path)) continue;
        if (!rule.fault.method.empty() && rule.fault.method != request.method) continue;
        if (++rule.seen <= rule.fault.skip) continue;
        // A negative count has no limit, and 0 never faults.
        if (rule.fault.count >= 0 && rule.used >= rule.fault.count) continue;
        ++rule.used;
        // Returned as a copy, so clearFaults() does not disturb an answer already being sent.
        return rule.fault;
    }
    return std::nullopt;
}

void OperatorServer::Impl::serve(const HttpRequest& request, Connection& connection) {
    Answer answer;
    std::optional<Fault> fault;
    std::function<void(const LoggedRequest&)> notify;
    LoggedRequest entry{request.method,    request.path, request.query, request.range, request.body, 0,
                        request.connection};
    {
        // One hold for reply, fault and log entry, so all three reflect the same state and the log
        // has the order in which requests were decided.
        std::lock_guard<std::mutex> lock(mutex);
        Reply reply = route(request);
        fault = pickFault(request);
        answer = prepareAnswer(request, reply, fault ? &*fault : nullptr);
        entry.status = answer.status;
        log.push_back(entry);
        // Copied so it can be called without the mutex; an observer may then use requests() or a
        // setter without locking itself out.
        notify = observer;
    }
    // Logged before sending, so a stalled request is visible while it stalls.
    if (notify) notify(entry);
    // Outside the mutex, as a stall or a rate limit can last long and would block other requests
    // and the setters.
    connection.send(answer, fault ? &*fault : nullptr);
}

// Keys and defaults are ready from here on, so public keys and statements can be read before
// start().
OperatorServer::OperatorServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

// Stops while Impl is whole: wire is declared before the mutex and the maps, so on destruction
// they would go first, while the handler still uses them through a plain pointer.
OperatorServer::~OperatorServer() { stop(); }

void OperatorServer::start() {
    // Also returns here after stop(), which leaves wire set.
    if (impl_->wire) return;
    auto wire = std::make_unique<WireServer>(
        [impl = impl_.get()](const HttpRequest& request, Connection& connection) { impl->serve(request, connection); });
    // Stores the port really bound, which matters when 0 was asked for. wire is kept just after
    // this succeeds, so a start that threw can be tried again.
    impl_->port = wire->start(impl_->options.port);
    impl_->wire = std::move(wire);
}

void OperatorServer::stop() {
    // Does not hold the mutex, which requests still in serve() may need in order to end.
    if (impl_->wire) impl_->wire->stop();
}

int OperatorServer::port() const { return impl_->port; }

// Ends in ":0" until start() has run.
std::string OperatorServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string OperatorServer::updatePublicKey() const { return base64Encode(impl_->launcherKey.publicKeyRaw()); }

std::string OperatorServer::listPublicKey() const { return base64Encode(impl_->listKey.publicKeyRaw()); }

SignedStatement OperatorServer::statementFor(SignedFile which) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->statementFor(which);
}

std::string OperatorServer::signStatement(const SignedStatement& statement) const {
    return impl_->signStatement(statement);
}

void OperatorServer::setFile(const std::string& path, std::string bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->put(path, std::move(bytes));
}

void OperatorServer::removeFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Times and generations stay, so a path set again gets a later statement. A tree file of the
    // same path shows through once the one set here is gone, but an erased default does not come
    // back.
    impl_->files.erase(path);
    impl_->defaults.erase(path);
}

std::optional<std::string> OperatorServer::file(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->find(path);
    if (!found.body) return std::nullopt;
    return bodyText(*found.body);
}

// Resolves the folder once, so a later change of the working folder has no effect. The checks come
// before the change, so a throw leaves the former tree in use.
void OperatorServer::serveTree(const std::string& folder) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (!::realpath(folder.c_str(), resolved))
        throw std::runtime_error("cannot serve '" + folder + "': " + std::strerror(errno));
    if (::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error("cannot serve '" + folder + "': it is not a folder");
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->tree = resolved;
}

// Locks inside setFile, as do the three setters after it, so none of them may be called with the
// mutex held.
void OperatorServer::setMaintenance(bool on) { setFile(kMaintenancePath, maintenanceFileText(on)); }

void OperatorServer::setGameVersion(const std::string& text) { setFile(kGameVersionPath, versionFileText(text)); }

void OperatorServer::setLauncherVersion(const std::string& text) {
    setFile(kLauncherVersionPath, versionFileText(text));
}

void OperatorServer::setFileList(const std::string& text) { setFile(kFileListPath, text); }

void OperatorServer::publishLauncher(std::string bytes, const std::string& version) {
    // One hold for both, so no request sees the new launcher with the old version. Each put()
    // reissues the launcher's statement: a first launcher at clock 1000 gets 1000 and then 1001.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->put(kLauncherPath, std::move(bytes));
    impl_->put(kLauncherVersionPath, versionFileText(version));
}

void OperatorServer::setSignatureMode(SignedFile which, SignatureMode mode) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->signatureModes[which] = mode;
}

std::vector<PublishedFile> OperatorServer::publishGame(const std::string& folder, const PublishOptions& options) {
    // Done before locking, so requests are answered meanwhile, and a throw leaves the former game
    // in place.
    PublishedSet set = publishFolder(folder, options);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // erase() returns the next entry, which keeps the loop valid. This clears memory alone; game
    // files of a served tree that the new set does not cover stay visible.
    for (auto it = impl_->files.begin(); it != impl_->files.end();)
        it = it->first.rfind(kGameFilesPrefix, 0) == 0 ? impl_->files.erase(it) : std::next(it);
    for (auto& [path, bytes] : set.served) impl_->put(path, std::move(bytes));
    impl_->put(kFileListPath, set.fileList);
    return set.files;
}

void OperatorServer::addAccount(const std::string& login, const std::string& password) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->accounts[login] = password;
}

void OperatorServer::removeAccount(const std::string& login) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->accounts.erase(login);
}

void OperatorServer::setServerStatus(const GameServerStatus& main, const GameServerStatus& second) {
    // Both change under one hold, so an answer never mixes old and new status.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mainStatus = main;
    impl_->secondStatus = second;
}

void OperatorServer::setNews(const std::vector<NewsEntry>& news) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->news = news;
}

void OperatorServer::setAnswer(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->answers[path] = std::move(body);
}

void OperatorServer::clearAnswer(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->answers.erase(path);
}

std::vector<LanguageRecord> OperatorServer::languageRecords() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->languages;
}

void OperatorServer::addFault(const std::string& pattern, const Fault& fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Appended, so earlier rules keep their precedence; the counters start at 0 even for a pattern
    // used before.
    impl_->rules.push_back({pattern, fault, 0, 0});
}

void OperatorServer::clearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->rules.clear();
}

std::vector<LoggedRequest> OperatorServer::requests() const {
    // Returns a copy, which later requests do not change.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

void OperatorServer::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

void OperatorServer::setRequestObserver(std::function<void(const LoggedRequest&)> observer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A request that copied the former observer may still call it after this returns, so what it
    // captured has to live on until then. An empty function turns the calls off.
    impl_->observer = std::move(observer);
}

}  // namespace operator_server
