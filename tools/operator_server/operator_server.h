#pragma once

#include "net/signed_statement.h"
#include "tools/publisher/published_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for the game operator's servers on 127.0.0.1: the download
// server, the web interface and the account service behind one port, with
// faults that can be switched on per path while it runs. Every setter may be
// called from any thread at any time, before or after start().
namespace operator_server {

enum class FaultKind {
    Stall,         // headers and `bytes` body bytes, then silence until the client leaves or stop()
    Hang,          // no answer at all until the client leaves or stop()
    Reset,         // headers and `bytes` body bytes, then a TCP reset
    WrongLength,   // announce the body length plus `delta`, send the real body, close (GET and HEAD)
    IgnoreRanges,  // answer a range request with 200 and the whole body
    WrongTotal,    // answer a range request with the file's length in Content-Range plus `delta`
    ErrorPage,     // answer `status` with a small HTML page
    RateLimit,     // send the body at `bytesPerSecond`
    Endless,       // announce no length, then send the body again and again until the client leaves or stop()
    Redirect,      // answer `status` (301, 302, 303, 307, 308) with `location` as the Location header
};

struct Fault {
    FaultKind kind = FaultKind::ErrorPage;
    std::uint64_t bytes = 0;           // Stall, Reset
    std::int64_t delta = 0;            // WrongLength, WrongTotal
    int status = 500;                  // ErrorPage, Redirect
    std::string location;              // Redirect
    std::uint64_t bytesPerSecond = 0;  // RateLimit
    std::string retryAfter;            // ErrorPage: the Retry-After header, when not empty
    std::string method;                // only requests with this method ("GET", "HEAD", "POST"); empty: all
    int skip = 0;                      // matching requests let through before the fault starts
    int count = -1;                    // matching requests faulted after that; -1: every one

    static Fault stall(std::uint64_t afterBytes);
    static Fault hang();
    static Fault reset(std::uint64_t afterBytes);
    static Fault wrongLength(std::int64_t delta);
    static Fault ignoreRanges();
    static Fault wrongTotal(std::int64_t delta);
    static Fault errorPage(int status);
    static Fault rateLimit(std::uint64_t bytesPerSecond);
    static Fault endless();
    static Fault redirect(int status, std::string location);

    Fault times(int n) const;                         // fault only n matching requests, then retire
    Fault after(int n) const;                         // let the first n matching requests through
    Fault only(std::string m) const;                  // match only this method
    Fault retryAfterHeader(std::string value) const;  // ErrorPage: send this Retry-After
};

struct LoggedRequest {
    std::string method;
    std::string path;   // decoded path, without the query
    std::string query;  // raw text after "?", empty when none
    std::string range;  // the Range header as sent, empty when none
    std::string body;
    int status = 0;                // status announced; 0 when nothing was answered
    std::uint64_t connection = 0;  // which accepted connection carried it, counted from 1
};

// Status codes of a game server in the status answer: 0 offline, 1 online,
// 2 maintenance; any other value is sent as it is.
struct GameServerStatus {
    int code = 1;
    std::int64_t players = 0;
    std::int64_t maintenanceEnd = 0;  // seconds since 1970
};

struct NewsEntry {
    std::string title;
    std::string category;
    std::string id;
    std::string type;  // "Know" for an ordinary entry
};

struct LanguageRecord {
    std::string account;
    std::string lang;
    std::string query;  // raw query, for logins the decoding cut short
};

// "/update/Launcher.exe" and "/filelist.dat" are served with a signed
// statement beside them (".sig"), each signed with the key of its role.
enum class SignedFile { Launcher, FileList };
enum class SignatureMode {
    Valid,
    Wrong,    // a well-formed statement whose signature was made over other bytes
    Missing,  // 404
};

struct PublishOptions {
    // Files served as they are, without an archive (names relative to the
    // folder, with "/" or "\").
    std::vector<std::string> unpacked;
    // Name each single-file archive's entry by the file's base name instead of
    // its path relative to the game folder.
    bool entryBaseNames = false;
};

using PublishedFile = publisher::PublishedFile;

// Ed25519 private keys (PEM), one per role; each is made and saved when its
// file is missing, and is a fresh key in memory when no file is named.
struct Options {
    int port = 0;             // 0 picks a free port
    std::string keyFile;      // signs launcher releases
    std::string listKeyFile;  // signs the file list
};

class OperatorServer {
public:
    explicit OperatorServer(Options options = {});
    ~OperatorServer();
    OperatorServer(const OperatorServer&) = delete;
    OperatorServer& operator=(const OperatorServer&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own; throws
    // std::runtime_error when the port cannot be bound.
    void start();
    // Ends every connection, stalled ones included, and returns.
    void stop();
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"

    // Base64 of the raw 32-byte Ed25519 public keys of the two roles.
    std::string updatePublicKey() const;
    std::string listPublicKey() const;
    // What the ".sig" of a signed file states right now: its role, the
    // published version (launcher or game), its size and SHA-256, and when
    // it was last set. Each statement is issued a second after the one
    // before at least, so after files set in quick succession its issue
    // time runs ahead of the clock: a test that judges times against the
    // clock sets them from the clock, not from this.
    SignedStatement statementFor(SignedFile which) const;
    // A ".sig" file's text: the statement and its signature by the key of its role.
    std::string signStatement(const SignedStatement& statement) const;

    // Download server.
    void setFile(const std::string& path, std::string bytes);
    void removeFile(const std::string& path);  // what was set here, or served by default
    std::optional<std::string> file(const std::string& path) const;
    void setMaintenance(bool on);  // "/update/is_update.dat": "true" or "false"
    void setGameVersion(const std::string& text);
    void setLauncherVersion(const std::string& text);
    void setFileList(const std::string& text);  // "/filelist.dat"
    void publishLauncher(std::string bytes, const std::string& version);
    void setSignatureMode(SignedFile which, SignatureMode mode);
    // Replaces everything under "/game1/" and the file list with the files of folder.
    std::vector<PublishedFile> publishGame(const std::string& folder, const PublishOptions& options = {});
    // Serves the tree halvory-publish wrote into folder from disk, each file
    // as it is when asked for, with HEAD and byte ranges. What is set here
    // comes first, and the ".sig" of a file set here is made here; a tree's
    // own ".sig" files are served as they are. Names beginning with "." are
    // not served. Throws std::runtime_error when folder is no folder.
    void serveTree(const std::string& folder);

    // Web interface and account service.
    void addAccount(const std::string& login, const std::string& password);
    void removeAccount(const std::string& login);
    void setServerStatus(const GameServerStatus& main, const GameServerStatus& second);
    void setNews(const std::vector<NewsEntry>& news);
    // Serves body as it is on path instead of the generated answer.
    void setAnswer(const std::string& path, std::string body);
    void clearAnswer(const std::string& path);
    std::vector<LanguageRecord> languageRecords() const;

    // Faults. A pattern is a path, or a prefix followed by "*". The first rule
    // that matches a request and has requests left decides its fault.
    void addFault(const std::string& pattern, const Fault& fault);
    void clearFaults();

    std::vector<LoggedRequest> requests() const;
    void clearRequests();
    // Called on the serving thread after each answered request.
    void setRequestObserver(std::function<void(const LoggedRequest&)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace operator_server
