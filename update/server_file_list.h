#pragma once

#include "core/clock.h"
#include "net/signed_statement.h"
#include "net/url_host.h"
#include "update/update_engine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Per download server and list key, the newest signed list taken from it,
// kept from one launch to the next; a list issued before it is refused as a
// replay, and one issued in the same second only when it is the same
// statement. A new key starts afresh. Unset functions keep nothing.
struct AcceptedLists {
    std::function<std::optional<TakenStatement>(const std::string& server, const std::string& key)> newest;
    std::function<void(const std::string& server, const std::string& key, const TakenStatement&)> remember;
};

struct FileListSource {
    std::string listPublicKey;  // Base64 Ed25519 key; empty: only an https or loopback server's list is taken
    Sleeper sleep;              // between attempts
    AcceptedLists accepted;
    std::function<bool(const std::string& url)> isLoopback = &hasLoopbackHost;
    // The list and its statement are ended when they move under 1 KiB/s for
    // this long; no limit holds for the time they take.
    std::chrono::seconds stallLimit{30};
    // Where the list last taken is kept with its statement and validators
    // (the game folder, ending in "/"), so the next start asks only whether
    // they changed; empty: nothing is kept.
    std::string keptIn;
    SecondsClock now = &systemSeconds;  // this computer's clock, which bounds issue and expiry times
};

// Why a list could not be taken unsigned from baseUrl, with the two
// remedies, in words for the log and the terminal; empty when it can (an
// https server, or this computer).
std::string unsignedListRefusal(const FileListSource& source, const std::string& baseUrl);

// A list as the run takes it. signedVersion is the game version its
// verified statement names; nothing for a list taken unsigned.
struct FetchedList {
    std::string text;
    std::optional<std::string> signedVersion;
};

// Fetches the file list in up to three attempts a second apart. With a
// key, an attempt fetches its signed statement first and only counts when
// the list has the signed size and SHA-256 and was not issued before the
// newest list taken from this server. Both are asked with the validators of
// the copies kept in keptIn: an answer 304 stands for the kept copy, which
// passes the same checks, or is fetched whole when it does not. Without a key, a list is only
// fetched where unsignedListRefusal allows it (the refusal is logged once
// per engine). After the last failure: "Request file list failed!",
// "CHECK_FINISH" and PLAY enabled; returns nothing.
std::optional<FetchedList> fetchFileList(UpdateEngine& engine, const FileListSource& source);

// Adds a record per entry of the list (published/file_list.h) to the
// engine's records; returns the total the check counts towards: the sizes,
// and in a full check the content of resource archives on disk. Names that
// would leave the game folder are refused with a log line.
std::uint64_t parseFileList(UpdateEngine& engine, const std::string& text);

// The address of what is downloaded for record: its archive, or the file itself.
std::string fileUrl(const UpdateEngine& engine, const FileRecord& record);

// Uncompressed size of all entries of the record's archive on disk; 0 when
// it cannot be opened (logged).
std::uint64_t archiveContentSize(UpdateEngine& engine, const FileRecord& record);
