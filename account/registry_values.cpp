#include "account/registry_values.h"

#include "net/signed_statement.h"

#include <cstdlib>

namespace {
constexpr std::size_t kValueBufferSize = 1024;  // bytes, terminating zero included
}

bool readRegistryText(const UserStore& store, const std::string& key, const std::string& name,
                      std::string& out) {
    auto value = store.read(key, name);
    if (!value || value->size() + 1 > kValueBufferSize) return false;
    out = value->substr(0, value->find('\0'));
    return true;
}

bool writeRegistryText(UserStore& store, const std::string& key, const std::string& name,
                       const std::string& text) {
    return store.write(key, name, text);
}

std::int64_t parseLeadingInteger(std::string_view text) {
    std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

std::optional<std::int64_t> readNewestListIssue(const UserStore& store, const std::string& server) {
    std::string text;
    if (!readRegistryText(store, kRegistryKey, "list_issued " + server, text)) return std::nullopt;
    return parseIssueTime(text);
}

bool writeNewestListIssue(UserStore& store, const std::string& server, std::int64_t issued) {
    return writeRegistryText(store, kRegistryKey, "list_issued " + server, formatIssueTime(issued));
}

void loadRegistryState(const UserStore& store, LauncherState& state) {
    std::string badLogin;
    readRegistryText(store, kRegistryKey, "bad_login", badLogin);
    state.session.lastFailedSignIn = parseLeadingInteger(badLogin);

    std::string gameVersion;
    if (readRegistryText(store, kRegistryKey, "GAME_VER", gameVersion)) state.versions.gameVersion.set(gameVersion);
}
