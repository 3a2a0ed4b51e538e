#include "account/sign_in.h"

#include "account/registry_values.h"
#include "account/saved_accounts.h"
#include "core/detached_threads.h"

bool checkLockout(AccountContext& context) {
    LauncherState& state = context.state;
    const std::int64_t last = state.lastFailedSignIn;
    writeRegistryText(context.store, kRegistryKey, "bad_login", std::to_string(last));
    std::int64_t elapsed = 0;
    // A clock set back before the last rejection does not block.
    if (__builtin_sub_overflow(context.now(), last, &elapsed) || elapsed < 0 || elapsed >= kLockoutSeconds)
        return false;
    context.boxes.showLoginBlockedMessage();
    return true;
}

void SignInThread::run() {
    if (context_.state.stopWorkers) return;
    do {
        pass();
    } while (!context_.state.stopWorkers);
}

void SignInThread::pass() {
    LauncherState& state = context_.state;
    recheckPendingAccounts();
    context_.sleep(std::chrono::milliseconds(50));
    if (state.playState.is("START") && context_.launchStep) context_.launchStep(anyUnverified_);
    if (state.loginState.is("DO_LOGIN") && !loginScreenSignIn()) return;
    if (state.addAccountState.is("DO_LOGIN")) addAccountSignIn();
}

void SignInThread::recheckPendingAccounts() {
    anyUnverified_ = false;
    const auto accounts = context_.state.savedAccounts.get();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const UserAccount& account = accounts[i];
        if (!account.pending) continue;
        CredentialVerdict verdict = verifyCredentials(context_, account.login, account.password);
        if (verdict == CredentialVerdict::Undecided) anyUnverified_ = true;
        changeAccount(context_.state.savedAccounts, i, account.login, account.password, [&](UserAccount& a) {
            if (!a.pending) return;  // settled meanwhile
            a.pending = verdict == CredentialVerdict::Undecided;
            a.status = verdict == CredentialVerdict::Accepted ? "off" : "error";
        });
    }
}

bool SignInThread::loginScreenSignIn() {
    LauncherState& state = context_.state;
    if (state.failedSignIns >= kLockoutAttempts) {
        if (checkLockout(context_)) {
            state.loginState.set("IDLE");
            return false;
        }
        state.failedSignIns = 0;
    }

    const std::string login = state.loginInput.get();
    const std::string password = state.passwordInput.get();
    CredentialVerdict verdict = requestVerdict(state.websiteBaseUrl.get(), login, password);
    if (verdict == CredentialVerdict::Rejected) {
        ++state.failedSignIns;
        state.loginError = true;
        state.lastFailedSignIn = context_.now();
        state.loginState.set("ERROR");
        return true;
    }

    UserAccount account;
    account.login = login;
    account.password = password;
    account.autorun = true;
    account.status = verdict == CredentialVerdict::Accepted ? "off" : "error";
    account.remember = state.rememberAccount;
    account.pending = verdict == CredentialVerdict::Undecided;
    state.savedAccounts.update([&](std::vector<UserAccount>& list) { list.push_back(std::move(account)); });
    saveAccounts(context_);
    state.failedSignIns = 0;
    state.loginError = false;
    state.screen = kMainScreen;
    state.loginInput.set("");
    state.passwordInput.set("");
    state.loginState.set("OK");
    return true;
}

void SignInThread::addAccountSignIn() {
    LauncherState& state = context_.state;
    const std::string login = state.addLoginInput.get();
    const std::string password = state.addPasswordInput.get();
    CredentialVerdict verdict = requestVerdict(state.websiteBaseUrl.get(), login, password);
    // A refusal stands whatever the other accounts' state.
    if (verdict == CredentialVerdict::Rejected) {
        state.addAccountError = true;
        state.addAccountState.set("ERROR");
        return;
    }
    state.addAccountError = false;
    state.addAccountState.set("OK");
    addEditAccount(state, context_.boxes, login, password, verdict == CredentialVerdict::Accepted ? "off" : "error",
                   /*remember=*/true, /*pending=*/verdict == CredentialVerdict::Undecided);
    state.addLoginInput.set("");
    state.addPasswordInput.set("");
}

bool startSignInThread(AccountContext& context) {
    return detachedThreads().start("sign-in", [&context] { SignInThread(context).run(); });
}
