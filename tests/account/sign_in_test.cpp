/*
 * Checks the sign-in logic behind the login screen and the add-account fields. A test fills in the
 * input fields, sets a request in the session state and lets the sign-in thread object make one
 * pass; the outcome is read from the state, the account lists and the requests the test server
 * recorded. An answer is accepted, rejected or undecided, and an undecided one lets the account in
 * as pending, to be asked about again. The clock is a plain number that tests move forward to
 * reach the fifty-second and three-hundred-second limits.
 */
#include "account/accounts_file.h"
#include "account/registry_values.h"
#include "account/saved_accounts.h"
#include "account/sign_in.h"
#include "core/message_texts.h"
#include "tests/account/account_fixture.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <thread>

using operator_server::Fault;

namespace {

const std::string kBlocked = messageText(MessageBoxId::LoginBlocked, Language::English);

class SignIn : public AccountFixture {
protected:
    // The password contains &, so a sign-in succeeds only if the form body encodes it.
    SignIn() { server.addAccount("alice", "wonder&land"); }

    // The pass runs on the test's own thread, so the result is complete when this returns and no
    // waiting is needed.
    void pressLogIn(const std::string& login, const std::string& password) {
        state.ui.loginInput.set(login);
        state.ui.passwordInput.set(password);
        state.session.loginState = ActionState::DoLogin;
        thread.pass();
    }

    // The same for the settings window, which has its own input fields and its own request state.
    void pressAdd(const std::string& login, const std::string& password) {
        state.ui.addLoginInput.set(login);
        state.ui.addPasswordInput.set(password);
        state.session.addAccountState = ActionState::DoLogin;
        thread.pass();
    }

    std::size_t signInRequests() const { return requestsTo(kSignInPath).size(); }

    // Despite the name no thread starts here; a test calls pass() itself or hands run() to a real
    // thread.
    SignInThread thread{context};
};

}  // namespace

// The marker is a colon directly followed by true or false. A blank between them hides it, and so
// does a missing colon. When both markers occur, true wins, as the third row shows.
TEST(JudgeAnswer, LooksForTheMarkersAnywhere) {
    struct Case {
        const char* body;
        CredentialVerdict verdict;
    } cases[] = {
        {"{\"success\":true}", CredentialVerdict::Accepted},
        {"junk:true", CredentialVerdict::Accepted},
        {"{\"a\":false,\"b\":true}", CredentialVerdict::Accepted},
        {"{\"success\":false}", CredentialVerdict::Rejected},
        {"{\"success\": true}", CredentialVerdict::Undecided},
        {"true", CredentialVerdict::Undecided},
        {"", CredentialVerdict::Undecided},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeAnswer(c.body), c.verdict) << c.body;
}

TEST_F(SignIn, FormBodyCarriesEachValueEncodedSoNoValueAddsAField) {
    EXPECT_EQ(signInFormBody("a b+c", "p&login=x%"), "login=a%20b%2Bc&password=p%26login%3Dx%25");

    // Registering the same odd pair shows that the server decodes the body back to exactly these
    // values.
    server.addAccount("a b+c", "p&login=x%");
    EXPECT_EQ(requestVerdict(server.baseUrl(), "a b+c", "p&login=x%"), CredentialVerdict::Accepted);
    EXPECT_EQ(requestVerdict(server.baseUrl(), "alice", "wonder&land"), CredentialVerdict::Accepted);
    EXPECT_EQ(requestVerdict(server.baseUrl(), "alice", "wonder"), CredentialVerdict::Rejected);
    auto posts = requestsTo(kSignInPath);
    ASSERT_EQ(posts.size(), 3U);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "login=a%20b%2Bc&password=p%26login%3Dx%25");
}

// A verdict is kept for the pair of login and password, so a wrong password cannot borrow the
// acceptance of the right one.
TEST_F(SignIn, VerifyKeepsEachAccountsVerdictForFiftySeconds) {
    EXPECT_EQ(verifyCredentials(context, "alice", "wonder&land"), CredentialVerdict::Accepted);
    EXPECT_EQ(verifyCredentials(context, "alice", "wrong"), CredentialVerdict::Rejected)
        << "another account gets its own verdict";
    EXPECT_EQ(signInRequests(), 2U);

    // From here on a new request would be rejected, so "Accepted" below can only be the kept
    // verdict. At 50 seconds it still counts; at 51 the server is asked again.
    server.removeAccount("alice");
    clock += 50;
    EXPECT_EQ(verifyCredentials(context, "alice", "wonder&land"), CredentialVerdict::Accepted) << "kept";
    EXPECT_EQ(signInRequests(), 2U);
    clock += 1;
    EXPECT_EQ(verifyCredentials(context, "alice", "wonder&land"), CredentialVerdict::Rejected) << "asked again";
    EXPECT_EQ(signInRequests(), 3U);
}

TEST_F(SignIn, LoginScreenSuccessSavesTheAccountAndOpensTheMainScreen) {
    struct Case {
        const char* name;
        bool reachable;
        bool remember;
        const char* status;
        bool pending;
    } cases[] = {
        {"accepted, remembered", true, true, "off", false},
        {"no verdict, not remembered", false, false, "error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one state, so the account saved by the first must go before the second.
        state.accounts.saved.set({});
        server.clearFaults();
        if (!c.reachable) server.addFault(kSignInPath, Fault::errorPage(503));
        state.ui.rememberAccount = c.remember;
        // Traces of earlier failures, put there so that the checks below can see them cleared.
        state.session.failedSignIns = 3;
        state.session.loginError = true;
        pressLogIn("alice", "wonder&land");

        EXPECT_EQ(state.session.loginState, ActionState::Ok);
        EXPECT_EQ(state.ui.screen, Screen::Main);
        EXPECT_FALSE(state.session.loginError);
        EXPECT_EQ(state.session.failedSignIns, 0);
        EXPECT_EQ(state.ui.loginInput.get(), "");
        EXPECT_EQ(state.ui.passwordInput.get(), "");
        auto saved = state.accounts.saved.get();
        ASSERT_EQ(saved.size(), 1U);
        EXPECT_EQ(saved[0].login, "alice");
        // Without a verdict the account is let in all the same, but as "error" and pending; an
        // unreachable site does not lock the player out.
        EXPECT_EQ(saved[0].password, "wonder&land");
        EXPECT_TRUE(saved[0].autorun);
        EXPECT_EQ(saved[0].status, c.status);
        EXPECT_EQ(saved[0].pending, c.pending);
        EXPECT_EQ(saved[0].remember, c.remember);
        auto file = readAccountsFile(game, seal);
        ASSERT_TRUE(file.has_value());
        // An account that is not to be remembered lives in the saved list for this run and is left
        // out of the file.
        EXPECT_EQ(file->size(), c.remember ? 1U : 0U);
    }
}

TEST_F(SignIn, APasswordIsNotSentOnToTheHostARedirectNames) {
    operator_server::OperatorServer thief;  // "localhost", not the site's "127.0.0.1"
    thief.start();
    thief.addAccount("alice", "wonder&land");
    // Status 307 asks for the same method and body again, so following it would hand the password
    // to the other host.
    server.addFault(kSignInPath, Fault::redirect(307, "http://localhost:" + std::to_string(thief.port()) + kSignInPath));
    pressLogIn("alice", "wonder&land");

    EXPECT_TRUE(thief.requests().empty());
    EXPECT_EQ(signInRequests(), 1U);
    auto saved = state.accounts.saved.get();  // no verdict, as when the site is unreachable
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].status, "error");
    EXPECT_TRUE(saved[0].pending);
}

TEST_F(SignIn, RejectionShowsTheErrorAndStampsTheTime) {
    // Avoids the special first attempt of a run, so the rejection counts from 0 to 1.
    state.session.failedSignIns = 0;
    pressLogIn("alice", "nope");
    EXPECT_EQ(state.session.loginState, ActionState::Error);
    EXPECT_TRUE(state.session.loginError);
    EXPECT_EQ(state.session.failedSignIns, 1);
    EXPECT_EQ(state.session.lastFailedSignIn, kStart);
    EXPECT_EQ(state.ui.screen, Screen::Login);
    EXPECT_TRUE(state.accounts.saved.get().empty());
    // A rejected sign-in must not write an account file, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(game + "accounts.ini"));
}

TEST_F(SignIn, FiveRejectionsLockTheLoginScreenForThreeHundredSeconds) {
    pressLogIn("alice", "nope");  // first attempt of the run: counter 10, nothing stored yet
    EXPECT_EQ(store.read("QUELMAR", "bad_login"), "0");
    // Four more rejections, ten seconds apart, make five. The count below is 5 and not 15, so the
    // starting value of 10 was dropped at the first attempt.
    for (int i = 0; i < 4; ++i) {
        clock += 10;
        pressLogIn("alice", "nope");
    }
    const std::int64_t lastRejection = clock;
    EXPECT_EQ(state.session.failedSignIns, 5);
    // The same wrong pair was sent each time within fifty seconds, so the login screen asks the
    // server anew and does not use kept verdicts.
    EXPECT_EQ(signInRequests(), 5U);

    clock = lastRejection + 299;
    // The password is right this time, and the lock must hold all the same.
    pressLogIn("alice", "wonder&land");
    EXPECT_EQ(state.session.loginState, ActionState::Idle);
    EXPECT_EQ(signInRequests(), 5U) << "refused without a request";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kBlocked});
    // The store holds the time of the last rejection, not of the refused attempt, so trying during
    // the lock does not prolong it.
    EXPECT_EQ(store.read("QUELMAR", "bad_login"), std::to_string(lastRejection));
    EXPECT_EQ(state.session.failedSignIns, 5);

    // The lock ends at exactly 300 seconds. A wrong password is then sent and judged as usual, and
    // no second box appears.
    clock = lastRejection + 300;
    pressLogIn("alice", "nope");
    EXPECT_EQ(signInRequests(), 6U);
    EXPECT_EQ(state.session.loginState, ActionState::Error);
    EXPECT_EQ(state.session.failedSignIns, 1) << "counting starts again";
    EXPECT_EQ(dialog.shown().size(), 1U);
}

TEST_F(SignIn, StoredLockoutIsHonouredByTheFirstAttemptOfARun) {
    struct Case {
        std::int64_t storedAgo;
        // The stamp is the current time minus storedAgo, so -5 lies in the future. Such a stamp
        // must not block, or a clock set back could lock the player out for a long time.
        bool blocked;
    } cases[] = {{100, true}, {300, false}, {-5, false}};  // -5: the clock was set back
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedAgo);
        store.write("QUELMAR", "bad_login", std::to_string(clock - c.storedAgo));
        LauncherState freshState;
        loadRegistryState(store, state);
        // Takes the counter a new state starts with, so the next attempt acts as the first of a
        // run and honours the stored time.
        state.session.failedSignIns = freshState.session.failedSignIns.load();
        // Requests add up over the rows, so just the difference belongs to this one.
        const auto before = signInRequests();
        pressLogIn("alice", "wonder&land");
        EXPECT_EQ(signInRequests() - before, c.blocked ? 0U : 1U);
        EXPECT_EQ(state.session.loginState, c.blocked ? ActionState::Idle : ActionState::Ok);
        state.accounts.saved.set({});
    }
}

TEST_F(SignIn, AddAccountAppendsToTheWorkingCopyOnAcceptOrNoVerdict) {
    state.accounts.editing.set({makeAccount("bob", "b")});
    // The fault serves one request, so carol gets no verdict while alice later gets a real one.
    server.addFault(kSignInPath, Fault::errorPage(500).times(1));
    pressAdd("carol", "c");  // no verdict
    EXPECT_EQ(state.session.addAccountState, ActionState::Ok);
    EXPECT_FALSE(state.session.addAccountError);
    EXPECT_EQ(state.ui.addLoginInput.get(), "");
    EXPECT_EQ(state.ui.addPasswordInput.get(), "");

    // Back to one row: carol had filled the second, and a full list would refuse alice.
    state.accounts.editing.set({makeAccount("bob", "b")});
    pressAdd("alice", "wonder&land");
    auto edit = state.accounts.editing.get();
    ASSERT_EQ(edit.size(), 2U);
    EXPECT_EQ(edit[1].login, "alice");
    EXPECT_EQ(edit[1].status, "off");
    // Unlike a sign-in on the login screen, adding an account here does not mark it to play.
    EXPECT_FALSE(edit[1].autorun);
    EXPECT_TRUE(edit[1].remember);
    EXPECT_FALSE(edit[1].pending);
    EXPECT_TRUE(state.accounts.saved.get().empty()) << "only OK in the settings window commits";
}

TEST_F(SignIn, AddAccountWithoutVerdictIsPendingInError) {
    server.addFault(kSignInPath, Fault::errorPage(500));
    pressAdd("carol", "c");
    auto edit = state.accounts.editing.get();
    ASSERT_EQ(edit.size(), 1U);
    EXPECT_EQ(edit[0].status, "error");
    // The same outcome as on the login screen: let in, shown as "error" and asked about again
    // later.
    EXPECT_TRUE(edit[0].pending);
}

TEST_F(SignIn, AddAccountRejectedIsRefusedEvenWhileAnotherAccountIsUnverified) {
    // A saved account whose re-check gets no verdict in the same pass.
    state.accounts.saved.set({makeAccount("dave", "d", true, "error", true, true)});
    // The single fault must hit dave, so the re-check has to run before the add request in a pass.
    // In the other order alice would get no verdict and be added.
    server.addFault(kSignInPath, Fault::errorPage(500).times(1));
    pressAdd("alice", "wrong");
    // One account without a verdict must not soften the rejection of another; each request is
    // judged by its own answer.
    EXPECT_TRUE(thread.anyUnverified());
    EXPECT_EQ(state.session.addAccountState, ActionState::Error);
    EXPECT_TRUE(state.session.addAccountError);
    EXPECT_TRUE(state.accounts.editing.get().empty());
    EXPECT_EQ(state.ui.addLoginInput.get(), "alice") << "the fields keep the refused pair";
}

// The server accepts the pair, but the list already has "Alice". The state reads Ok because it
// reports the server's answer, not whether a row was added; the box tells the player.
TEST_F(SignIn, AddAccountRefusalsOfTheListStillReadOk) {
    state.accounts.editing.set({makeAccount("Alice", "a")});
    pressAdd("alice", "wonder&land");
    EXPECT_EQ(state.session.addAccountState, ActionState::Ok);
    EXPECT_EQ(state.accounts.editing.get().size(), 1U);
    EXPECT_EQ(state.ui.addLoginInput.get(), "");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{messageText(MessageBoxId::AccountExists, Language::English)});
}

TEST_F(SignIn, RecheckSettlesPendingAccountsOncePerFiftySeconds) {
    server.addAccount("bob", "b");
    state.accounts.saved.set({makeAccount("alice", "wonder&land", true, "error", true, true),
                              makeAccount("bob", "wrong", true, "error", true, true),
                              makeAccount("carol", "c", true, "off")});
    // Two faults for the two pending accounts, so the first pass settles neither.
    server.addFault(kSignInPath, Fault::errorPage(500).times(2));
    thread.pass();
    EXPECT_TRUE(thread.anyUnverified());
    EXPECT_EQ(signInRequests(), 2U);
    // A missing verdict is kept for fifty seconds as well, which stops each pass from asking an
    // unreachable site again.
    thread.pass();
    EXPECT_EQ(signInRequests(), 2U) << "verdicts kept within 50 seconds";

    // Past the fifty seconds both are asked again and the faults are used up: alice is accepted
    // and turns "off", bob is rejected and stays in "error". Neither is pending any longer.
    clock += 51;
    thread.pass();
    EXPECT_FALSE(thread.anyUnverified());
    auto saved = state.accounts.saved.get();
    EXPECT_EQ(saved[0].status, "off");
    EXPECT_FALSE(saved[0].pending);
    EXPECT_EQ(saved[1].status, "error");
    EXPECT_FALSE(saved[1].pending);
    // The server does not know carol, so asking about her would have turned this into "error".
    EXPECT_EQ(saved[2].status, "off");
    EXPECT_EQ(signInRequests(), 4U) << "the settled account is not asked";
    EXPECT_EQ(sleepsSoFar().front(), std::chrono::milliseconds(50));
}

TEST_F(SignIn, ThreadServesRequestsUntilStopped) {
    // Really sleeps for a moment, so the loop does not spin. It is set before the worker starts,
    // as the worker calls it.
    context.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    std::thread worker([this] { thread.run(); });
    state.ui.loginInput.set("alice");
    state.ui.passwordInput.set("wonder&land");
    // Set last, because the worker may act on the request at once and must find both fields
    // filled.
    state.session.loginState = ActionState::DoLogin;
    EXPECT_TRUE(eventually([&] { return state.session.loginState == ActionState::Ok; }));
    EXPECT_EQ(state.ui.screen, Screen::Main);
    state.stops.stopWorkers = true;
    worker.join();

    // Already stopped: returns before any pass.
    state.session.loginState = ActionState::DoLogin;
    thread.run();
    // The request is still waiting, which shows that run() checked the stop flag before it did any
    // work.
    EXPECT_EQ(state.session.loginState, ActionState::DoLogin);
}
