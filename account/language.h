#pragma once

#include "account/account_context.h"

#include <array>
#include <string>

inline constexpr const char* kLanguageSyncPath = "/account/setlang";
inline constexpr int kLanguageSyncAttempts = 5;

// The code page passed as the game client's locale, by language.
const std::array<std::string, kLanguageCount>& codePageNames();

// The client executable named on the game's command line, by language.
std::string clientExecutable(Language language);

// accountServiceBaseUrl + "/account/setlang?account=" + login + "&lang=" +
// code (the language's word), the login percent-encoded.
std::string languageSyncUrl(const std::string& accountServiceBaseUrl, const std::string& login,
                            const std::string& code);

// Tells the account service the interface language for the account: up to
// five attempts 1000 ms apart, until one answers 200 or stopLanguageSync is
// set. Nothing is reported.
void syncServerLanguage(AccountContext& context, UserAccount account);
