#pragma once

#include "core/launcher_state.h"
#include "net/signed_statement.h"
#include "platform/user_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kRegistryKey = "QUELMAR";

// Reads a value of at most 1023 bytes into out (up to its first NUL byte).
// Absent, unreadable or longer values leave out unchanged and give false.
bool readRegistryText(const UserStore& store, const std::string& key, const std::string& name, std::string& out);

// Creates the key when needed and stores the text. True when it was stored.
bool writeRegistryText(UserStore& store, const std::string& key, const std::string& name, const std::string& text);

// Leading blanks, an optional sign, then digits up to the first non-digit;
// 0 when there are none. Out-of-range numbers saturate.
std::int64_t parseLeadingInteger(std::string_view text);

// Per download server and list key, the newest signed file list taken from
// it: value "list_issued <server> <key's fingerprint>", as
// "YYYY-MM-DDTHH:MM:SSZ <SHA-256 of its statement>". A key without an entry
// of its own reads the entry an earlier launcher kept for the server alone
// ("list_issued <server>", the time only).
std::optional<TakenStatement> readNewestList(const UserStore& store, const std::string& server, const std::string& key);
bool writeNewestList(UserStore& store, const std::string& server, const std::string& key, const TakenStatement& taken);
// The same for the chunk manifest's statements, kept apart from the lists'.
std::optional<TakenStatement> readNewestManifest(const UserStore& store, const std::string& server,
                                                 const std::string& key);
bool writeNewestManifest(UserStore& store, const std::string& server, const std::string& key,
                         const TakenStatement& taken);

// At start: "bad_login" into lastFailedSignIn, "GAME_VER" into gameVersion.
void loadRegistryState(const UserStore& store, LauncherState& state);
