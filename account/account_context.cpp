/*
 * Answers repeated credential checks from memory. A call first looks for a fresh entry under the
 * mutex and stamps a new one if there is none, then asks unlocked, then locks again to store the
 * verdict.
 */
#include "account/account_context.h"

AccountSettings accountSettingsFrom(const LauncherSettings& settings) {
    return {settings.accountServiceBaseUrl, settings.gameAuthAddress, settings.runner};
}

CredentialVerdict CredentialCache::verify(const std::string& login, const std::string& password, std::int64_t now,
                                          const std::function<CredentialVerdict()>& ask) {
    const auto key = std::make_pair(login, password);
    {
        std::lock_guard lock(mutex_);
        auto kept = kept_.find(key);
        if (kept != kept_.end() && kept->second.time != 0 && now - kept->second.time <= kReuseSeconds)
            return kept->second.verdict;
        // This also drops the pair's own expired entry, so the new one starts as Undecided.
        // Stamped at 100, an entry is reused through 150 and purged from 151 on.
        std::erase_if(kept_, [now](const auto& entry) { return now - entry.second.time > kReuseSeconds; });
        Kept& entry = kept_[key];
        entry.time = now;  // stamped before asking: a second caller meanwhile gets the kept verdict
    }
    CredentialVerdict verdict = ask();
    std::lock_guard lock(mutex_);
    // The entry may have been purged or stamped anew during the request; a late verdict must not
    // overwrite the newer one.
    if (auto kept = kept_.find(key); kept != kept_.end() && kept->second.time == now) kept->second.verdict = verdict;
    return verdict;
}
