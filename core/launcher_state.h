#pragma once

#include "core/shared_value.h"
#include "core/state_words.h"
#include "core/transfer_meter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The record of one game server's line on the main screen; the status feed
// writes the status, the players and the seconds, the clock thread the clock.
struct ServerPanel {
    SharedText status;   // "Online:", "Maintenance:" or "Offline"
    SharedText players;  // empty unless online
    std::atomic<std::int32_t> maintenanceSeconds{0};
    SharedText clock{"00:00:00"};
    std::atomic<bool> clockStarted{false};  // frame loop, once per process
};

// Assigns next only while value is expected; true when it did. Of two
// requests posted at once, one goes through.
template <class T>
bool replaceIf(std::atomic<T>& value, T expected, T next) {
    return value.compare_exchange_strong(expected, next);
}

// The one record through which the launcher's threads talk: each writer
// assigns whole values, every reader polls. Flags, counters and the small
// closed sets (screen, language, status key, check mode, action states) are
// atomics; texts and lists are SharedValues. Each group says who writes it;
// the frame loop reads all of them every frame.
struct LauncherState {
    // Set at start from the settings; gameFolder by the update run at its start.
    struct Endpoints {
        SharedText downloadBaseUrl;
        SharedText websiteBaseUrl;
        SharedText gameFolder;
    } endpoints;

    // gameVersion: the start (from the registry), then the update run when it
    // takes a list. announcedGameVersion: the server worker, from the version
    // file; nothing while it was not read.
    struct Versions {
        const std::string launcherVersion{kLauncherVersion};
        const std::string launcherVersionLabel{std::string("Launcher v. ") + kLauncherVersion};
        SharedText gameVersion;
        SharedValue<std::optional<std::string>> announcedGameVersion;
    } versions;

    // The screens, on the main thread; the language also from lang.ini at
    // start. The screen also switches from the sign-in thread and the
    // saved-account loader, which clear the inputs after a sign-in.
    struct Ui {
        std::atomic<Screen> screen{Screen::Login};
        std::atomic<Language> language{Language::English};
        SharedText loginInput;
        SharedText passwordInput;
        SharedText addLoginInput;
        SharedText addPasswordInput;
        std::atomic<bool> rememberAccount{true};
    } ui;

    // Sign-in requests and answers: the screens post "DO_LOGIN" and "START"
    // on the main thread; the sign-in thread answers, sets the error flags
    // and keeps the lockout (loaded from the registry at start).
    struct Session {
        std::atomic<ActionState> loginState{ActionState::Idle};
        std::atomic<ActionState> addAccountState{ActionState::Idle};
        std::atomic<ActionState> playState{ActionState::Idle};
        std::atomic<bool> loginError{false};
        std::atomic<bool> addAccountError{false};
        std::atomic<std::int64_t> lastFailedSignIn{0};
        std::atomic<std::int32_t> failedSignIns{10};
    } session;

    // The saved-account loader and the sign-in thread; the settings window
    // (main thread) edits its working copy and applies it.
    struct Accounts {
        SharedValue<std::vector<UserAccount>> saved;
        SharedValue<std::vector<UserAccount>> editing;
    } accounts;

    // The server worker, the self-update and the update run with its
    // download threads; the main thread writes permille every frame and the
    // CHECK FILES button resets the status, the mode and playEnabled.
    struct Progress {
        std::atomic<StatusKey> statusKey{StatusKey::CheckUpdate};
        std::atomic<CheckMode> checkMode{CheckMode::None};
        std::atomic<std::uint64_t> total{0};  // of the phase; 0: not known
        std::atomic<std::uint64_t> permille{0};
        TransferMeter meter;
        // The phase meter and total count in; odd while startProgressPhase
        // (core/progress_sampler.h) writes a new one.
        std::atomic<std::uint64_t> phase{newProgressPhase()};
        std::atomic<bool> updateRunActive{false};
        std::atomic<bool> playEnabled{false};
        // Download threads waiting out the pause a server asked for: the run
        // is not stuck while the meter stands still for it.
        std::atomic<int> serverWaits{0};
        // Bytes read by digests, counted on the meter or not (a download is
        // checked after the meter reached its total): a long digest is work
        // all the same. Only grows.
        std::atomic<std::uint64_t> digested{0};
    } progress;

    // Raised by every exit path and never lowered; cancelTransfers also by
    // the CHECK FILES button, and lowered by the update run at its start.
    struct Stops {
        std::atomic<bool> stopWorkers{false};
        std::atomic<bool> cancelTransfers{false};
        std::atomic<bool> stopLanguageSync{false};
    } stops;

    // Hand-shakes between the frame loop and the server worker: the main
    // thread writes fullCheckRequested (CHECK FILES), mainScreenShown and
    // workersStarted; the update run lowers fullCheckRequested, the server
    // worker sets initialCheckDone.
    struct Handshakes {
        std::atomic<bool> fullCheckRequested{false};
        std::atomic<bool> mainScreenShown{false};
        std::atomic<bool> initialCheckDone{false};
        std::atomic<bool> workersStarted{false};
    } handshakes;

    // The status feed and the clock threads: "Main:" and "New:".
    struct Servers {
        ServerPanel main;
        ServerPanel second;  // "New:"
    } servers;

    // The news feed thread.
    SharedValue<std::array<NewsEntry, 5>> news;
};

// The process-wide instance; it exists before the entry logic runs and is
// never destroyed before the process ends.
LauncherState& launcherState();
