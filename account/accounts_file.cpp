/*
 * Turns the account list into ini text with sealed passwords and back. Writing goes from the list
 * through sealing and Base64 to one atomic replacement of the file; reading walks the numbered
 * sections and reverses those steps. Both sides share the section names and keys, so a change to
 * one needs the same change in the other.
 */
#include "account/accounts_file.h"

#include "account/simple_ini.h"
#include "core/base64.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kMostAccounts = 2;

std::string sectionName(int number) { return "acc" + std::to_string(number); }

}  // namespace

std::optional<std::string> sealPassword(PasswordSeal& seal, std::string_view password) {
    auto sealed = seal.seal(password);
    if (!sealed) return std::nullopt;
    return base64Encode(*sealed);
}

std::string unsealPassword(PasswordSeal& seal, std::string_view stored) {
    // Text that is not Base64, or that decodes to bytes without the sealed form, falls through to
    // the last line and is taken as plain text.
    if (auto sealed = base64Decode(stored)) {
        if (auto plain = seal.unseal(*sealed)) return *plain;
        // Sealed under a key that is gone: no password, never the sealed
        // bytes sent in its place.
        if (PasswordSeal::hasSealedForm(*sealed)) return {};
    }
    return std::string(stored);
}

std::optional<std::string> accountsFileText(const std::vector<UserAccount>& accounts, PasswordSeal& seal) {
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    int number = 0;
    for (const auto& account : accounts) {
        if (!account.remember) continue;
        auto pass = sealPassword(seal, account.password);
        // One password that cannot be sealed abandons the whole text, so a file lacking some
        // accounts never replaces a complete one.
        if (!pass) return std::nullopt;
        // The number grows only for remembered accounts: if the first of two is not remembered,
        // the second becomes "acc1". A gap would make the reader stop early.
        const std::string section = sectionName(++number);
        ini.SetValue(section.c_str(), "login", account.login.c_str());
        ini.SetValue(section.c_str(), "pass", pass->c_str());
        ini.SetValue(section.c_str(), "autorun", account.autorun ? "true" : "false");
    }
    return iniFileText(ini);
}

bool writeAccountsFile(const std::string& folder, const std::vector<UserAccount>& accounts, PasswordSeal& seal) {
    // A missing text ends the expression before the write, which leaves the old file in place.
    auto text = accountsFileText(accounts, seal);
    // Readable by its owner only: it names the player's accounts.
    return text && writeFileAtomically(folder + kAccountsFileName, *text, 0600);
}

std::optional<std::vector<StoredAccount>> readAccountsFile(const std::string& folder, PasswordSeal& seal) {
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    if (ini.LoadFile((folder + kAccountsFileName).c_str()) < 0) return std::nullopt;
    std::vector<StoredAccount> accounts;
    for (int number = 1; number <= kMostAccounts; ++number) {
        const std::string section = sectionName(number);
        if (!ini.SectionExists(section.c_str())) break;
        StoredAccount account;
        account.login = ini.GetValue(section.c_str(), "login", "");
        account.password = unsealPassword(seal, ini.GetValue(section.c_str(), "pass", ""));
        // Any value but exactly "false" turns autorun on, even "0" or "False"; a missing key
        // counts as "false".
        account.autorun = std::string(ini.GetValue(section.c_str(), "autorun", "false")) != "false";
        accounts.push_back(std::move(account));
    }
    return accounts;
}
