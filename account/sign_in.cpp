/*
 * Runs a polling loop that answers sign-in requests left in the shared LauncherState. A pass first
 * retries the accounts still pending, sleeps 50 ms, then offers the launch step its turn and looks
 * at loginState and addAccountState. The screens and this thread meet only through those state
 * values: DoLogin asks for work, and Ok, Error or Idle reports how it ended. Credentials without a
 * verdict are still stored, marked pending, so that later passes can settle them.
 */
#include "account/sign_in.h"

#include "account/registry_values.h"
#include "account/saved_accounts.h"
#include "core/detached_threads.h"

bool checkLockout(AccountContext& context) {
    LauncherState& state = context.state;
    const std::int64_t last = state.session.lastFailedSignIn;
    writeRegistryText(context.store, kRegistryKey, "bad_login", std::to_string(last));
    // With a last rejection at 1000, a time of 1299 gives 299 and blocks, while 1300 gives 300 and
    // lets the attempt through.
    std::int64_t elapsed = 0;
    // A clock set back before the last rejection does not block.
    if (__builtin_sub_overflow(context.now(), last, &elapsed) || elapsed < 0 || elapsed >= kLockoutSeconds)
        return false;
    context.boxes.showLoginBlockedMessage();
    return true;
}

void SignInThread::run() {
    if (context_.state.stops.stopWorkers) return;
    // The flag is tested between passes only, so a stop set during a pass takes effect once that
    // pass has returned.
    do {
        pass();
    } while (!context_.state.stops.stopWorkers);
}

void SignInThread::pass() {
    LauncherState& state = context_.state;
    recheckPendingAccounts();
    context_.sleep(std::chrono::milliseconds(50));
    // The launch step gets the result of the re-check made earlier in this same pass, so the
    // re-check has to come first.
    if (state.session.playState == ActionState::Start && context_.launchStep) context_.launchStep(anyUnverified_);
    if (state.session.loginState == ActionState::DoLogin && !loginScreenSignIn()) return;
    if (state.session.addAccountState == ActionState::DoLogin) addAccountSignIn();
}

void SignInThread::recheckPendingAccounts() {
    anyUnverified_ = false;
    // A copy of the list is walked, so the stored list may change while verdicts are being
    // fetched; the lambda below therefore looks at pending again.
    const auto accounts = context_.state.accounts.saved.get();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const UserAccount& account = accounts[i];
        if (!account.pending) continue;
        CredentialVerdict verdict = verifyCredentials(context_, account.login, account.password);
        if (verdict == CredentialVerdict::Undecided) anyUnverified_ = true;
        changeAccount(context_.state.accounts.saved, i, account.login, account.password, [&](UserAccount& a) {
            if (!a.pending) return;  // settled meanwhile
            a.pending = verdict == CredentialVerdict::Undecided;
            // Rejected and Undecided both show "error"; only pending tells them apart, and it
            // alone brings the account back on the next pass.
            a.status = verdict == CredentialVerdict::Accepted ? "off" : "error";
        });
    }
}

bool SignInThread::loginScreenSignIn() {
    LauncherState& state = context_.state;
    if (state.session.failedSignIns >= kLockoutAttempts) {
        if (checkLockout(context_)) {
            state.session.loginState = ActionState::Idle;
            return false;
        }
        // The lockout has run out, so counting starts again and five more rejections are needed
        // before the next check.
        state.session.failedSignIns = 0;
    }

    const std::string login = state.ui.loginInput.get();
    const std::string password = state.ui.passwordInput.get();
    CredentialVerdict verdict = requestVerdict(state.endpoints.websiteBaseUrl.get(), login, password);
    if (verdict == CredentialVerdict::Rejected) {
        ++state.session.failedSignIns;
        state.session.loginError = true;
        state.session.lastFailedSignIn = context_.now();
        state.session.loginState = ActionState::Error;
        return true;
    }

    UserAccount account;
    account.login = login;
    account.password = password;
    account.autorun = true;
    account.status = verdict == CredentialVerdict::Accepted ? "off" : "error";
    account.remember = state.ui.rememberAccount;
    // An undecided login still reaches the main screen and clears the failure count;
    // recheckPendingAccounts() settles it later.
    account.pending = verdict == CredentialVerdict::Undecided;
    state.accounts.saved.update([&](std::vector<UserAccount>& list) { list.push_back(std::move(account)); });
    saveAccounts(context_);
    state.session.failedSignIns = 0;
    state.session.loginError = false;
    state.ui.screen = Screen::Main;
    state.ui.loginInput.set("");
    state.ui.passwordInput.set("");
    state.session.loginState = ActionState::Ok;
    return true;
}

void SignInThread::addAccountSignIn() {
    LauncherState& state = context_.state;
    const std::string login = state.ui.addLoginInput.get();
    const std::string password = state.ui.addPasswordInput.get();
    CredentialVerdict verdict = requestVerdict(state.endpoints.websiteBaseUrl.get(), login, password);
    // A refusal stands whatever the other accounts' state.
    if (verdict == CredentialVerdict::Rejected) {
        state.session.addAccountError = true;
        state.session.addAccountState = ActionState::Error;
        return;
    }
    state.session.addAccountError = false;
    state.session.addAccountState = ActionState::Ok;
    addEditAccount(state, context_.boxes, login, password, verdict == CredentialVerdict::Accepted ? "off" : "error",
                   /*remember=*/true, /*pending=*/verdict == CredentialVerdict::Undecided);
    state.ui.addLoginInput.set("");
    state.ui.addPasswordInput.set("");
}

bool startSignInThread(AccountContext& context) {
    // The thread holds context by reference, so context must outlive it; the SignInThread object
    // itself lives on the new thread's stack.
    return detachedThreads().start("sign-in", [&context] { SignInThread(context).run(); });
}
