/*
 * Gives each account test a world of its own and hooks the context's time, sleep and launch calls
 * to it. The constructor starts the server and then points the settings at it, so a test body
 * finds everything ready. Requests, box texts and sleeps are collected as they happen, and the
 * helpers return copies to compare.
 */
#pragma once

#include "account/account_context.h"
#include "account/game_launch.h"
#include "platform/scripted_dialog.h"
#include "tests/support/state_printing.h"
#include "tests/support/temp_folder.h"
#include "tools/operator_server/operator_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// A game folder, a user store and seal key of its own, scripted message
// boxes, an operator server on 127.0.0.1 and a clock the test moves; sleeps
// are recorded and return at once.
class AccountFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kStart = 1'765'000'000;

    AccountFixture() {
        std::filesystem::create_directories(game);
        // Started before its base URL is read for the two settings below.
        server.start();
        state.endpoints.websiteBaseUrl.set(server.baseUrl());
        context.settings.accountServiceBaseUrl = server.baseUrl();
        context.settings.gameAuthAddress = "10.0.0.7";
        context.launchStep = [this](bool anyUnverified) { runLaunchStep(context, anyUnverified); };
        context.now = [this] { return clock.load(); };
        // Only the wanted duration is noted, no time passes. The lock lets other threads sleep
        // while a test reads the list.
        context.sleep = [this](std::chrono::milliseconds ms) {
            std::lock_guard lock(sleepsMutex);
            sleeps.push_back(ms);
        };
    }

    std::vector<operator_server::LoggedRequest> requestsTo(const std::string& path) const {
        std::vector<operator_server::LoggedRequest> found;
        for (auto& request : server.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    std::vector<std::chrono::milliseconds> sleepsSoFar() {
        std::lock_guard lock(sleepsMutex);
        return sleeps;
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (auto& box : dialog.shown()) texts.push_back(box.text);
        return texts;
    }

    // Members are built in this order: dir comes first because game, store and seal take their
    // paths from it, and context last because it takes several of the others. They are destroyed
    // in reverse, so dir outlives them all.
    TempFolder dir;
    const std::string game = dir / "game/";
    LauncherState state;
    UserStore store{dir / "config/QUELMAR/registry.ini"};
    PasswordSeal seal{dir / "config/QUELMAR/seal.key"};
    ScriptedDialog dialog;
    MessageBoxes boxes{dialog, state.ui.language};
    operator_server::OperatorServer server;
    std::atomic<std::int64_t> clock{kStart};
    std::mutex sleepsMutex;
    std::vector<std::chrono::milliseconds> sleeps;
    AccountContext context{state, store, seal, boxes, game, {}};
};

// The defaults describe an account that is marked to play, not running and remembered; tests also
// use the status "error".
inline UserAccount makeAccount(std::string login, std::string password, bool autorun = true, std::string status = "off",
                               bool remember = true, bool pending = false) {
    UserAccount account;
    account.login = std::move(login);
    account.password = std::move(password);
    account.autorun = autorun;
    account.status = std::move(status);
    account.remember = remember;
    account.pending = pending;
    return account;
}
