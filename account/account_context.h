#pragma once

#include "account/client_count.h"
#include "core/clock.h"
#include "core/launcher_settings.h"
#include "core/launcher_state.h"
#include "core/message_boxes.h"
#include "platform/password_seal.h"
#include "platform/user_store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// What the web interface said about a login and password.
enum class CredentialVerdict { Accepted = 0, Rejected = 1, Undecided = 2 };

// verifyCredentials' memory: one verdict per login and password, reused for
// 50 seconds, so two accounts never share a verdict.
class CredentialCache {
public:
    static constexpr std::int64_t kReuseSeconds = 50;

    // The kept verdict when the pair was asked within the last 50 seconds;
    // otherwise stamps the pair, runs ask() without holding the lock, keeps
    // and returns its verdict.
    CredentialVerdict verify(const std::string& login, const std::string& password, std::int64_t now,
                             const std::function<CredentialVerdict()>& ask);

private:
    struct Kept {
        std::int64_t time = 0;
        CredentialVerdict verdict = CredentialVerdict::Undecided;
    };
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Kept> kept_;
};

// The settings the account part uses.
struct AccountSettings {
    std::string accountServiceBaseUrl;  // language records, no trailing "/"
    std::string gameAuthAddress;        // after "/auth_ip:"
    std::string runner;                 // put in front of started programs when set, e.g. "wine"
};
AccountSettings accountSettingsFrom(const LauncherSettings& settings);

// Everything the sign-in thread, the saved-account loader, the launch step
// and the language sync work on. The program makes one and never destroys
// it, because detached threads keep using it until the process ends.
struct AccountContext {
    AccountContext(LauncherState& launcherState, UserStore& userStore, PasswordSeal& passwordSeal,
                   MessageBoxes& messageBoxes, std::string gameFolder, AccountSettings accountSettings)
        : state(launcherState),
          store(userStore),
          seal(passwordSeal),
          boxes(messageBoxes),
          folder(std::move(gameFolder)),
          settings(std::move(accountSettings)) {}
    AccountContext(const AccountContext&) = delete;
    AccountContext& operator=(const AccountContext&) = delete;

    LauncherState& state;
    UserStore& store;
    PasswordSeal& seal;
    MessageBoxes& boxes;
    std::string folder;  // the executable's folder, ending in "/"
    AccountSettings settings;

    SecondsClock now = systemSeconds;
    Sleeper sleep = systemSleep;
    std::function<std::int32_t()> countClients = countGameClients;
    // Starts syncServerLanguage for a copy of the account; empty: a detached thread.
    std::function<void(const UserAccount&)> startLanguageSync;
    // PLAY on the sign-in thread (runLaunchStep), given whether a re-check of
    // this pass left an account without a verdict; empty: PLAY waits.
    std::function<void(bool anyUnverified)> launchStep;
    // Stores the game version and ends the process (exitAfterGameStart).
    std::function<void()> endAfterGameStart;
    // A line for the launcher's log; empty: not logged.
    std::function<void(const std::string&)> writeLog;

    CredentialCache credentials;
    std::mutex accountsFileMutex;  // one writer of "accounts.ini" at a time
    bool sealProblemLogged = false;  // under accountsFileMutex
};
