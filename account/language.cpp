/*
 * Maps the interface language to what the game client and the account service expect, and reports
 * it to the service. The sync builds its URL from the login and the language's word, then repeats
 * the request until it succeeds, is stopped or runs out of attempts.
 */
#include "account/language.h"

#include "core/percent_encoding.h"
#include "net/transport.h"

const std::array<std::string, kLanguageCount>& codePageNames() {
    // Looked up by the language's index, so the entries must stay in the order of those indexes.
    static const std::array<std::string, kLanguageCount> names = {
        "Windows-1252", "Windows-1250", "Windows-1253", "Windows-1254", "Windows-1256", "Windows-1251", "Windows-936"};
    return names;
}

std::string clientExecutable(Language language) { return language == Language::Arabic ? "Kelvo_ar.exe" : "Kelvo.exe"; }

std::string languageSyncUrl(const std::string& accountServiceBaseUrl, const std::string& login,
                            const std::string& code) {
    return accountServiceBaseUrl + kLanguageSyncPath + "?account=" + percentEncode(login, PercentPlain::Unreserved) +
           "&lang=" + code;
}

void syncServerLanguage(AccountContext& context, UserAccount account) {
    // Read once, so all attempts send the same language even if the player switches meanwhile.
    const std::string code(wordOf(context.state.ui.language.load()));
    for (int attempt = 1; attempt <= kLanguageSyncAttempts; ++attempt) {
        // Checked before each request but not during the pause, so a stop can take up to a second
        // to be noticed.
        if (context.state.stops.stopLanguageSync) return;
        FetchResult answer =
            transport().getText({languageSyncUrl(context.settings.accountServiceBaseUrl, account.login, code)});
        if (answer && answer.status == 200) return;
        // No pause follows the last attempt: five failures wait four times, 4000 ms in all.
        if (attempt < kLanguageSyncAttempts) context.sleep(std::chrono::milliseconds(1000));
    }
}
