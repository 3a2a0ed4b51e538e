/*
 * Looks after the account lists: the saved one, which is loaded, checked and written to disk, and
 * the editing one, a working copy for the settings window. The loader appends each stored account
 * first and fills in its verdict later, while other threads may replace the list. Later changes
 * therefore find the account again by login and password instead of trusting its index. Edits
 * reach the saved list only on commit, and the file only when the caller saves.
 */
#include "account/saved_accounts.h"

#include "account/accounts_file.h"
#include "account/credential_check.h"
#include "core/ascii_text.h"
#include "core/detached_threads.h"

#include <algorithm>

namespace {

enum class AddRefusal { None, Full, Duplicate };

}  // namespace

bool changeAccount(SharedValue<std::vector<UserAccount>>& list, std::size_t index, const std::string& login,
                   const std::string& password, const std::function<void(UserAccount&)>& change) {
    return list.update([&](std::vector<UserAccount>& accounts) {
        auto same = [&](const UserAccount& a) { return a.login == login && a.password == password; };
        // The index is tried first so that of two equal entries the intended one changes. If the
        // list shrank or shifted, the search finds the account at its new place; the bounds test
        // must come before the access.
        auto it = index < accounts.size() && same(accounts[index])
                      ? accounts.begin() + static_cast<std::ptrdiff_t>(index)
                      : std::find_if(accounts.begin(), accounts.end(), same);
        if (it == accounts.end()) return false;
        // This runs inside the list's update, so change should be short and must not use the same
        // list again.
        change(*it);
        return true;
    });
}

void loadSavedAccounts(AccountContext& context) {
    LauncherState& state = context.state;
    auto stored = readAccountsFile(context.folder, context.seal);
    if (!stored) return;
    for (const auto& entry : *stored) {
        // Set inside the loop, so a file without accounts leaves the current screen alone.
        state.ui.screen = Screen::Main;
        UserAccount account;
        account.login = entry.login;
        account.password = entry.password;
        account.autorun = entry.autorun;
        account.remember = true;
        // Appending and taking the index happen in one update, so no other append can come between
        // them.
        std::size_t index = state.accounts.saved.update([&](std::vector<UserAccount>& list) {
            list.push_back(account);
            return list.size() - 1;
        });
        // A password that could not be unsealed is asked of the player, not
        // tried at the web interface.
        if (account.password.empty()) {
            if (context.writeLog)
                context.writeLog("The saved password of '" + account.login +
                                 "' cannot be opened (its key is gone or another's); it must be entered again.");
            // Marked as error but not pending: no answer is outstanding, only the player can
            // supply the password.
            changeAccount(state.accounts.saved, index, account.login, account.password, [](UserAccount& a) {
                a.status = "error";
                a.pending = false;
            });
            continue;
        }
        // The request runs outside any list update, so a slow answer does not block other users of
        // the list.
        CredentialVerdict verdict = verifyCredentials(context, account.login, account.password);
        changeAccount(state.accounts.saved, index, account.login, account.password, [&](UserAccount& a) {
            // Accepted gives "off"; Rejected and Undecided both give "error", and only pending
            // tells them apart: true means that no verdict came.
            a.status = verdict == CredentialVerdict::Accepted ? "off" : "error";
            a.pending = verdict == CredentialVerdict::Undecided;
        });
    }
    // A lone account is marked to play even if its file entry said "false". The size is taken from
    // the list as it is now, not from the file, since it may have changed during the checks.
    state.accounts.saved.update([](std::vector<UserAccount>& list) {
        if (list.size() == 1) list.front().autorun = true;
    });
}

bool startSavedAccountLoader(AccountContext& context) {
    return detachedThreads().start("saved accounts", [&context] { loadSavedAccounts(context); });
}

bool saveAccounts(AccountContext& context) {
    // The lock is held from copying the list to the end of the write. With the copy made outside
    // it, a slower call could overwrite a newer list with an older one.
    std::lock_guard lock(context.accountsFileMutex);
    if (writeAccountsFile(context.folder, context.state.accounts.saved.get(), context.seal)) return true;
    // Without a key no password can be sealed, so nothing is saved; the log
    // says so once per run, not at every save.
    const std::string problem = context.seal.keyProblem();
    // An empty problem means that the key is fine and the write failed for another reason, which
    // is not logged here. The flag is set only when a line is really written, so a missing logger
    // does not use up the one message.
    if (!problem.empty() && !context.sealProblemLogged && context.writeLog) {
        context.sealProblemLogged = true;
        context.writeLog("Accounts are not saved: " + problem + ".");
    }
    return false;
}

bool addEditAccount(LauncherState& state, MessageBoxes& boxes, const std::string& login, const std::string& password,
                    const std::string& status, bool remember, bool pending) {
    // Decided and appended under the list's lock; the boxes are shown after it.
    AddRefusal refusal = state.accounts.editing.update([&](std::vector<UserAccount>& list) {
        // Fullness is tested before duplicates: with two accounts listed, adding one of them again
        // shows the limit box, not the duplicate one.
        if (list.size() >= kMostSavedAccounts) return AddRefusal::Full;
        const std::string lowered = lowerAscii(login);
        for (const auto& account : list)
            if (lowerAscii(account.login) == lowered) return AddRefusal::Duplicate;
        UserAccount account;
        account.login = login;
        account.password = password;
        account.status = status;
        account.remember = remember;
        account.pending = pending;
        list.push_back(std::move(account));
        return AddRefusal::None;
    });
    if (refusal == AddRefusal::Full) boxes.showAccountLimitMessage();
    if (refusal == AddRefusal::Duplicate) boxes.showAccountExistsMessage();
    return refusal == AddRefusal::None;
}

// Copies the list, so edits leave the saved accounts as they are until the commit.
void beginAccountEdit(LauncherState& state) { state.accounts.editing.set(state.accounts.saved.get()); }

void removeEditAccount(LauncherState& state, std::size_t index) {
    state.accounts.editing.update([index](std::vector<UserAccount>& list) {
        // An index past the end, such as one from before another removal, is ignored.
        if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

void commitAccountEdit(LauncherState& state) {
    // Taken and emptied in one step, so an account added meanwhile is not lost.
    auto accounts =
        state.accounts.editing.update([](std::vector<UserAccount>& list) { return std::exchange(list, {}); });
    // Noted before the move, after which the contents of accounts can no longer be relied on.
    const bool none = accounts.empty();
    state.accounts.saved.set(std::move(accounts));
    if (none) state.ui.screen = Screen::Login;
}

void discardAccountEdit(LauncherState& state) { state.accounts.editing.set({}); }
