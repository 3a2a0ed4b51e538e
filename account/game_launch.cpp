#include "account/game_launch.h"

#include "account/language.h"
#include "account/saved_accounts.h"
#include "core/detached_threads.h"
#include "platform/file_operations.h"
#include "platform/process_spawn.h"

#include <cerrno>
#include <cstring>

std::vector<std::string> gameParameters(Language language, const std::string& gameAuthAddress, const std::string& login,
                                        const std::string& password) {
    // An unknown language becomes English here, before its index is used, so the code page lookup
    // stays inside the table.
    const Language known = isKnown(language) ? language : Language::English;
    return {clientExecutable(known),
            "/auth_ip:" + gameAuthAddress,
            "/locale:" + codePageNames()[indexOf(known)],
            "/country:CN",
            "/cash",
            "/commercial_shop",
            "/layout_dir:6",
            "/layout_auto:0",
            "/cash_url_w:708",
            "/cash_url_h:631",
            "/help_url_w:898",
            "/help_url_h:630",
            "/allow_double_exec:0",
            "/imbclogin",
            "/notenc",
            "/account:" + login,
            "/password:" + password};
}

std::vector<std::string> gameFolderCommand(const std::string& folder, const AccountSettings& settings,
                                           const std::string& program, const std::vector<std::string>& parameters) {
    std::vector<std::string> command;
    // With runner "wine" the vector is "wine", folder + program, then the parameters; without one
    // the program's path comes first.
    if (!settings.runner.empty()) command.push_back(settings.runner);
    command.push_back(folder + program);
    command.insert(command.end(), parameters.begin(), parameters.end());
    return command;
}

namespace {

// Nothing when started; otherwise why not.
std::optional<std::string> startInGameFolder(const std::string& folder, const AccountSettings& settings,
                                             const std::string& program, const std::vector<std::string>& parameters) {
    const std::string path = folder + program;
    if (!fileExists(path)) return path + " is missing";
    // A runner is a program name looked up in PATH; the game's own files are
    // paths, started directly only when they may be run.
    if (settings.runner.empty()) makeExecutable(path);
    errno = 0;
    if (startDetached(gameFolderCommand(folder, settings, program, parameters), folder, !settings.runner.empty()))
        return std::nullopt;
    const int error = errno;
    std::string reason = (settings.runner.empty() ? path : settings.runner + " " + path) + " could not be started";
    if (error != 0) reason += std::string(" (") + std::strerror(error) + ")";
    return reason;
}

}  // namespace

std::optional<std::string> startGame(AccountContext& context, const std::string& login, const std::string& password) {
    auto problem =
        startInGameFolder(context.folder, context.settings, kGameStarterName,
                          gameParameters(context.state.ui.language, context.settings.gameAuthAddress, login, password));
    if (problem) return "Cannot start the game: " + *problem + ".";
    return std::nullopt;
}

std::optional<std::string> launchGame(AccountContext& context, const std::string& login, const std::string& password) {
    auto problem = startGame(context, login, password);
    if (!problem) context.sleep(std::chrono::milliseconds(1000));
    return problem;
}

void runLaunchStep(AccountContext& context, bool anyUnverified) {
    LauncherState& state = context.state;
    state.session.playState = ActionState::Idle;
    const auto accounts = state.accounts.saved.get();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const UserAccount& account = accounts[i];
        if (!account.autorun || (!anyUnverified && account.status == "error")) continue;
        // Counted before the new client is started.
        const std::int32_t running = context.countClients();
        if (auto problem = startGame(context, account.login, account.password)) {
            // Every account goes through the same starter: none of them starts.
            if (context.writeLog) context.writeLog(*problem);
            context.boxes.showGameStartFailedMessage();
            break;
        }
        state.session.playState = ActionState::Done;
        changeAccount(state.accounts.saved, i, account.login, account.password,
                      [](UserAccount& a) { a.status = "on"; });
        if (context.startLanguageSync) {
            context.startLanguageSync(account);
        } else {
            detachedThreads().start("language sync", [&context, account] { syncServerLanguage(context, account); });
        }
        // One second after the start (launchGame's), and one more per client.
        context.sleep(std::chrono::milliseconds(1000));
        context.sleep(std::chrono::milliseconds(1000));
        if (running >= 1) break;
    }
    if (state.session.playState == ActionState::Done && context.endAfterGameStart) context.endAfterGameStart();
}

void openConfigTool(const std::string& folder, const AccountSettings& settings, const WindowRaiser& findAndRaise) {
    if (findAndRaise && findAndRaise(kConfigToolWindowTitle)) return;
    startInGameFolder(folder, settings, kConfigToolName, {});  // as before: the result is not examined
}
