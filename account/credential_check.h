#pragma once

#include "account/account_context.h"

#include <string>
#include <string_view>

inline constexpr const char* kSignInPath = "/api/check_user_auth_data.php";

// ":true" anywhere accepts, else ":false" anywhere rejects, else undecided.
CredentialVerdict judgeAnswer(std::string_view body);

// "login=...&password=...", each value percent-encoded.
std::string signInFormBody(const std::string& login, const std::string& password);

// One request to the web interface, without the cache.
CredentialVerdict requestVerdict(const std::string& websiteBaseUrl, const std::string& login,
                                 const std::string& password);

// The cached check of a saved account: a request at most once per 50 seconds
// for the same login and password. Safe from any thread.
CredentialVerdict verifyCredentials(AccountContext& context, const std::string& login, const std::string& password);
