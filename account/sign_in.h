#pragma once

#include "account/account_context.h"
#include "account/credential_check.h"

#include <cstdint>

inline constexpr std::int32_t kLockoutAttempts = 5;
inline constexpr std::int64_t kLockoutSeconds = 300;

// Stores lastFailedSignIn as "bad_login"; true (after the blocked-login box)
// while the last rejection is less than 300 seconds old.
bool checkLockout(AccountContext& context);

// The sign-in thread: re-checks pending accounts, and serves PLAY, the login
// screen's LOG IN and the settings window's Add, each posted as a state text.
class SignInThread {
public:
    explicit SignInThread(AccountContext& context) : context_(context) {}

    // The thread's body: passes until stopWorkers is set.
    void run();

    // One pass (the body of the loop).
    void pass();

    // Whether a re-check of the last pass left an account without a verdict.
    bool anyUnverified() const { return anyUnverified_; }

private:
    void recheckPendingAccounts();
    // False when the lockout refused and the pass is to end.
    bool loginScreenSignIn();
    void addAccountSignIn();

    AccountContext& context_;
    bool anyUnverified_ = false;
};

// Starts the sign-in thread, detached (first frame). False when the system
// refused the thread.
bool startSignInThread(AccountContext& context);
