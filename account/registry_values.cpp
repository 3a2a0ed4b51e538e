#include "account/registry_values.h"

#include "net/sha256_digest.h"
#include "net/signed_statement.h"

#include <cstdlib>

namespace {
constexpr std::size_t kValueBufferSize = 1024;  // bytes, terminating zero included
}

bool readRegistryText(const UserStore& store, const std::string& key, const std::string& name, std::string& out) {
    auto value = store.read(key, name);
    // The added byte is the terminating zero: 1023 bytes just fit the 1024, while 1024 bytes are
    // refused.
    if (!value || value->size() + 1 > kValueBufferSize) return false;
    // Without a NUL, find gives npos and substr keeps the whole value.
    out = value->substr(0, value->find('\0'));
    return true;
}

bool writeRegistryText(UserStore& store, const std::string& key, const std::string& name, const std::string& text) {
    return store.write(key, name, text);
}

std::int64_t parseLeadingInteger(std::string_view text) {
    // strtoll needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

namespace {

// A key's Base64 holds '=', which the store's lines cannot carry in a name.
std::string newestListName(const std::string& server, const std::string& key) {
    // The first 16 hex digits of the key's digest keep the name short and free of '='; changing
    // this form would orphan the entries already stored.
    return "list_issued " + server + " " + sha256Hex(key).substr(0, 16);
}

std::optional<TakenStatement> parseTaken(std::string_view text) {
    const auto blank = text.find(' ');
    // Without a blank the whole text is taken as the time and sha256 stays empty, which is how the
    // older, time-only entries read.
    auto issued = parseIssueTime(text.substr(0, blank));
    if (!issued) return std::nullopt;
    TakenStatement taken{*issued, {}};
    if (blank != std::string_view::npos) taken.sha256 = text.substr(blank + 1);
    return taken;
}

}  // namespace

std::optional<TakenStatement> readNewestList(const UserStore& store, const std::string& server,
                                             const std::string& key) {
    std::string text;
    // An entry of the key's own decides even when its time cannot be parsed: the result is then
    // nullopt, and the server-wide entry is not tried.
    if (readRegistryText(store, kRegistryKey, newestListName(server, key), text)) return parseTaken(text);
    if (readRegistryText(store, kRegistryKey, "list_issued " + server, text)) return parseTaken(text);
    return std::nullopt;
}

std::optional<TakenStatement> readNewestManifest(const UserStore& store, const std::string& server,
                                                 const std::string& key) {
    std::string text;
    if (readRegistryText(store, kRegistryKey, "chunks_" + newestListName(server, key), text)) return parseTaken(text);
    return std::nullopt;
}

bool writeNewestManifest(UserStore& store, const std::string& server, const std::string& key,
                         const TakenStatement& taken) {
    return writeRegistryText(store, kRegistryKey, "chunks_" + newestListName(server, key),
                             formatIssueTime(taken.issued) + " " + taken.sha256);
}

bool writeNewestList(UserStore& store, const std::string& server, const std::string& key, const TakenStatement& taken) {
    return writeRegistryText(store, kRegistryKey, newestListName(server, key),
                             formatIssueTime(taken.issued) + " " + taken.sha256);
}

void loadRegistryState(const UserStore& store, LauncherState& state) {
    std::string badLogin;
    readRegistryText(store, kRegistryKey, "bad_login", badLogin);
    // When the value is absent, badLogin is still empty and parses as 0.
    state.session.lastFailedSignIn = parseLeadingInteger(badLogin);

    std::string gameVersion;
    // Set only after a successful read, so an absent value keeps the version the state already
    // holds.
    if (readRegistryText(store, kRegistryKey, "GAME_VER", gameVersion)) state.versions.gameVersion.set(gameVersion);
}
