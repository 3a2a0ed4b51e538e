#pragma once

#include "core/launcher_files.h"
#include "core/launcher_state.h"
#include "platform/password_seal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "pass" values: the sealed password as Base64. nullopt when no key can be
// read or made.
std::optional<std::string> sealPassword(PasswordSeal& seal, std::string_view password);

// A value that decodes as Base64 and unseals gives the password; a sealed
// value this key cannot open (the key file was lost) gives none, so the
// player is asked; any other value is the password itself, in plain text
// (sealed at the next save).
std::string unsealPassword(PasswordSeal& seal, std::string_view stored);

// The text of "accounts.ini": one section per remembered account, numbered
// "acc1", "acc2" in list order with no gaps. nullopt when a password cannot
// be sealed: a secret is never written in the clear.
std::optional<std::string> accountsFileText(const std::vector<UserAccount>& accounts, PasswordSeal& seal);

// Replaces folder + "accounts.ini". False when nothing was written; the old
// file is then untouched.
bool writeAccountsFile(const std::string& folder, const std::vector<UserAccount>& accounts, PasswordSeal& seal);

struct StoredAccount {
    std::string login;
    std::string password;  // unsealed
    bool autorun = false;
};

// "acc1", then "acc2", stopping at the first missing section; nullopt when
// the file cannot be loaded.
std::optional<std::vector<StoredAccount>> readAccountsFile(const std::string& folder, PasswordSeal& seal);
