#pragma once

#include "core/shared_value.h"
#include "core/transfer_meter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using ScreenId = std::int32_t;    // 0 login, 1 main, 2 settings
using LanguageId = std::int32_t;  // 0 en, 1 de, 2 fr, 3 tr, 4 ar, 5 ru, 6 zh

inline constexpr ScreenId kLoginScreen = 0;
inline constexpr ScreenId kMainScreen = 1;
inline constexpr ScreenId kSettingsScreen = 2;

inline constexpr const char* kLauncherVersion = "1.4.7";

// A saved game account; copied whole into lists and into threads.
struct UserAccount {
    std::string login;
    std::string password;
    bool autorun = false;
    std::string status = "off";  // "off", "on" or "error"
    bool remember = false;
    bool pending = false;
};

struct NewsEntry {
    std::string title;
    std::string category;
    std::string link;
    bool highlighted = false;
};

// The one record through which the launcher's threads talk: each writer
// assigns whole values, every reader polls. Flags and counters are atomics;
// texts and lists are SharedValues.
struct LauncherState {
    // Screen, language and endpoints
    std::atomic<ScreenId> screen{kLoginScreen};
    std::atomic<LanguageId> language{0};
    SharedText downloadBaseUrl;
    SharedText websiteBaseUrl;
    SharedText gameFilesPath{"/game1/"};
    SharedText gameFolder;

    // Versions
    const std::string launcherVersion{kLauncherVersion};
    const std::string launcherVersionLabel{std::string("Launcher v. ") + kLauncherVersion};
    SharedText gameVersion;

    // Status and progress
    SharedText statusKey{"CHECK_UPDATE"};
    SharedText checkMode;
    std::atomic<std::uint64_t> progressTotal{0};
    std::atomic<std::uint64_t> progressPermille{0};
    TransferMeter meter;
    std::atomic<bool> updateRunActive{false};
    std::atomic<bool> playEnabled{false};

    // Stop and hand-shake flags
    std::atomic<bool> stopWorkers{false};
    std::atomic<bool> cancelTransfers{false};
    std::atomic<bool> stopLanguageSync{false};
    std::atomic<bool> fullCheckRequested{false};
    std::atomic<bool> mainScreenShown{false};
    std::atomic<bool> initialCheckDone{false};
    std::atomic<bool> workersStarted{false};

    // Action states: "IDLE", "DO_LOGIN", "OK", "ERROR", "START", "DONE"
    SharedText loginState{"IDLE"};
    SharedText addAccountState{"IDLE"};
    SharedText playState{"IDLE"};

    // Server status and maintenance clocks
    SharedText mainServerStatus;
    SharedText newServerStatus;
    SharedText mainServerPlayers;
    SharedText newServerPlayers;
    std::atomic<std::int32_t> mainServerMaintenanceSeconds{0};
    std::atomic<std::int32_t> newServerMaintenanceSeconds{0};
    SharedText mainServerClock{"00:00:00"};
    SharedText newServerClock{"00:00:00"};
    std::atomic<bool> mainServerClockStarted{false};
    std::atomic<bool> newServerClockStarted{false};

    // News feed
    SharedValue<std::array<NewsEntry, 5>> news;

    // Saved accounts and the settings window's working copy
    SharedValue<std::vector<UserAccount>> savedAccounts;
    SharedValue<std::vector<UserAccount>> editAccounts;

    // Login screen and add-account inputs
    SharedText loginInput;
    SharedText passwordInput;
    SharedText addLoginInput;
    SharedText addPasswordInput;
    std::atomic<bool> rememberAccount{true};
    std::atomic<bool> loginError{false};
    std::atomic<bool> addAccountError{false};

    // Sign-in lockout
    std::atomic<std::int64_t> lastFailedSignIn{0};
    std::atomic<std::int32_t> failedSignIns{10};
};

// The process-wide instance; it exists before the entry logic runs and is
// never destroyed before the process ends.
LauncherState& launcherState();
