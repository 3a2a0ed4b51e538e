#pragma once

#include "account/account_context.h"

#include <array>
#include <string>

inline constexpr const char* kLanguageSyncPath = "/account/setlang";
inline constexpr int kLanguageSyncAttempts = 5;

// "en", "de", "fr", "tr", "ar", "ru", "cn"; empty outside the seven languages.
std::string languageCode(LanguageId language);

// The code page passed as the game client's locale, by language.
const std::array<std::string, 7>& codePageNames();

// The client executable named on the game's command line, by language.
std::string clientExecutable(LanguageId language);

// accountServiceBaseUrl + "/account/setlang?account=" + login + "&lang=" +
// code, the login percent-encoded.
std::string languageSyncUrl(const std::string& accountServiceBaseUrl, const std::string& login,
                            const std::string& code);

// Tells the account service the interface language for the account: up to
// five attempts 1000 ms apart, until one answers 200 or stopLanguageSync is
// set. Nothing is reported.
void syncServerLanguage(AccountContext& context, UserAccount account);
