/*
 * Checks the life of the account list between accounts.ini, the saved list in the launcher state
 * and the working copy of the settings window. The loader reads the file and asks the test server
 * about each account; edits go to the working copy and reach the saved list on commit; a separate
 * save then writes the file. Further tests cover a lost or damaged key, where passwords must be
 * neither sent nor written in the clear, and the use of the lists from several threads.
 */
#include "account/saved_accounts.h"
#include "account/accounts_file.h"
#include "account/sign_in.h"
#include "core/message_texts.h"
#include "tests/account/account_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using operator_server::Fault;

namespace {

class SavedAccounts : public AccountFixture {
protected:
    // The server knows these two pairs, so a test gets a rejection by writing a different password
    // into the file.
    SavedAccounts() {
        server.addAccount("alice", "a-pw");
        server.addAccount("bob", "b-pw");
    }

    // Writes the file directly and leaves the state alone, as if an earlier run had saved it. A
    // failed assertion here ends just this helper, not the calling test.
    void writeAccounts(const std::vector<UserAccount>& accounts) {
        ASSERT_TRUE(writeAccountsFile(game, accounts, seal));
    }

    struct Seen {
        std::string login;
        bool autorun;
        std::string status;
        bool pending;
    };
    std::vector<Seen> seen() const {
        std::vector<Seen> out;
        for (auto& a : state.accounts.saved.get()) out.push_back({a.login, a.autorun, a.status, a.pending});
        return out;
    }
};

// Works by member names, so it fits both the Seen rows and the accounts of the working copy.
MATCHER_P4(IsAccount, login, autorun, status, pending, "") {
    return arg.login == login && arg.autorun == autorun && arg.status == status && arg.pending == pending;
}

}  // namespace

TEST_F(SavedAccounts, LoaderAsksAboutEachAccountOnItsOwn) {
    writeAccounts({makeAccount("alice", "a-pw", false), makeAccount("bob", "wrong", false)});
    loadSavedAccounts(context);
    EXPECT_EQ(state.ui.screen, Screen::Main);
    // A rejected password is a final answer: bob shows "error" but is not pending, so nothing more
    // is asked about him. With two accounts, neither is marked to play.
    EXPECT_THAT(seen(), ::testing::ElementsAre(IsAccount("alice", false, "off", false),
                                               IsAccount("bob", false, "error", false)));
    EXPECT_EQ(requestsTo(kSignInPath).size(), 2U);
    for (auto& a : state.accounts.saved.get()) EXPECT_TRUE(a.remember);
}

// The file says autorun is false, yet a lone account comes out marked, since there is nothing else
// to choose.
TEST_F(SavedAccounts, LoaderMarksASingleAccountToPlay) {
    writeAccounts({makeAccount("alice", "a-pw", false)});
    loadSavedAccounts(context);
    EXPECT_THAT(seen(), ::testing::ElementsAre(IsAccount("alice", true, "off", false)));
    EXPECT_EQ(state.accounts.saved.get()[0].password, "a-pw");
}

// With the key file lost, a saved password cannot be opened: the sealed
// bytes are never sent in its place, and the account waits for the player.
TEST_F(SavedAccounts, APasswordWhoseKeyIsGoneIsAskedNotSent) {
    writeAccounts({makeAccount("alice", "a-pw", false), makeAccount("bob", "b-pw", false)});
    // The passwords were sealed a line earlier, so the file is intact and just the key is missing.
    std::filesystem::remove(seal.keyPath());
    // A new seal object, as a launcher started after the loss would have.
    PasswordSeal afterLoss(seal.keyPath());
    AccountContext fresh{state, store, afterLoss, boxes, game, {}};
    std::vector<std::string> logged;
    fresh.writeLog = [&logged](const std::string& line) { logged.push_back(line); };
    loadSavedAccounts(fresh);
    // Not pending, unlike an account the server gave no answer for: asking again could not help
    // without a password.
    EXPECT_THAT(seen(), ::testing::ElementsAre(IsAccount("alice", false, "error", false),
                                               IsAccount("bob", false, "error", false)));
    EXPECT_TRUE(requestsTo(kSignInPath).empty());
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0],
              "The saved password of 'alice' cannot be opened (its key is gone or another's); it must be "
              "entered again.");
}

TEST_F(SavedAccounts, LoaderLeavesAccountsPendingWithoutAVerdict) {
    // The fault has no limit, so both accounts end without an answer. They show "error" but stay
    // pending, which lets the sign-in thread ask about them later.
    server.addFault(kSignInPath, Fault::errorPage(502));
    writeAccounts({makeAccount("alice", "a-pw"), makeAccount("bob", "b-pw")});
    loadSavedAccounts(context);
    EXPECT_THAT(seen(),
                ::testing::ElementsAre(IsAccount("alice", true, "error", true), IsAccount("bob", true, "error", true)));
}

TEST_F(SavedAccounts, LoaderFindsNothingWithoutAFirstSection) {
    for (const char* contents : {"", "[acc2]\r\nlogin = bob\r\npass = b-pw\r\n"}) {
        // The folder name is joined without a separator, so it must already end in one.
        writeFile(game + "accounts.ini", contents);
        loadSavedAccounts(context);
        EXPECT_EQ(state.ui.screen, Screen::Login);
        EXPECT_TRUE(state.accounts.saved.get().empty());
    }
    // A missing file must lead to the same empty list as one without an acc1 section.
    std::filesystem::remove(game + "accounts.ini");
    loadSavedAccounts(context);
    EXPECT_TRUE(state.accounts.saved.get().empty());
    EXPECT_TRUE(requestsTo(kSignInPath).empty());
}

// The working copy holds at most two accounts, and names are compared without regard to case.
// "ALICE" is a duplicate while there is still room; with two rows, "Alice" is refused for the
// limit, as that check comes first. Hence the boxes: exists, limit, limit.
TEST_F(SavedAccounts, AddEditAccountRefusesAFullListFirstThenDuplicates) {
    const std::string limit = messageText(MessageBoxId::AccountLimit, Language::English);
    const std::string exists = messageText(MessageBoxId::AccountExists, Language::English);
    EXPECT_TRUE(addEditAccount(state, boxes, "alice", "a", "off", true, false));
    EXPECT_FALSE(addEditAccount(state, boxes, "ALICE", "x", "off", true, false));
    EXPECT_TRUE(addEditAccount(state, boxes, "bob", "b", "error", true, true));
    EXPECT_FALSE(addEditAccount(state, boxes, "Alice", "x", "off", true, false));
    EXPECT_FALSE(addEditAccount(state, boxes, "carol", "c", "off", true, false));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{exists, limit, limit}));
    auto edit = state.accounts.editing.get();
    ASSERT_EQ(edit.size(), 2U);
    // The new row has autorun off although both flags passed in were true; the second of them set
    // pending.
    EXPECT_THAT(edit[1], IsAccount("bob", false, "error", true));
}

TEST_F(SavedAccounts, EditingChangesTheSavedListOnlyOnCommit) {
    state.ui.screen = Screen::Settings;
    state.accounts.saved.set({makeAccount("alice", "a-pw"), makeAccount("bob", "b-pw", false)});
    saveAccounts(context);
    // Sealing gives new bytes each time, so an equal file later means that it was not written
    // again, not even with the same accounts.
    const std::string before = readFile(game + "accounts.ini");

    beginAccountEdit(state);
    removeEditAccount(state, 0);
    removeEditAccount(state, 5);  // no such row: nothing happens
    EXPECT_EQ(state.accounts.editing.get().size(), 1U);
    EXPECT_EQ(state.accounts.editing.get()[0].login, "bob");
    discardAccountEdit(state);
    EXPECT_TRUE(state.accounts.editing.get().empty());
    EXPECT_EQ(state.accounts.saved.get().size(), 2U);
    EXPECT_EQ(readFile(game + "accounts.ini"), before);

    beginAccountEdit(state);
    removeEditAccount(state, 1);
    // Changed before the commit to show that a commit that leaves an account does not move the
    // player to another screen.
    state.ui.screen = Screen::Main;
    commitAccountEdit(state);
    EXPECT_THAT(seen(), ::testing::ElementsAre(IsAccount("alice", true, "off", false)));
    EXPECT_EQ(state.ui.screen, Screen::Main);

    // Removing the last account is different: the commit then sends the player to the login
    // screen.
    beginAccountEdit(state);
    removeEditAccount(state, 0);
    commitAccountEdit(state);
    // Committing gets no folder and no seal, so the file changes only through this call.
    ASSERT_TRUE(saveAccounts(context));
    EXPECT_TRUE(state.accounts.saved.get().empty());
    EXPECT_EQ(state.ui.screen, Screen::Login);
    EXPECT_EQ(readFile(game + "accounts.ini"), "\xEF\xBB\xBF");
}

TEST_F(SavedAccounts, ADamagedKeyFileIsLoggedOnceAndNoPasswordIsWrittenInTheClear) {
    writeAccounts({makeAccount("alice", "a-pw")});
    const std::string before = readFile(game + "accounts.ini");
    // Nine bytes take the place of the good key that sealed the file above.
    writeFile(seal.keyPath(), "cut short");
    PasswordSeal damaged(seal.keyPath());
    AccountContext fresh(state, store, damaged, boxes, game, {});
    std::vector<std::string> logged;
    fresh.writeLog = [&](const std::string& line) { logged.push_back(line); };

    state.accounts.saved.set({makeAccount("alice", "a-pw"), makeAccount("bob", "b-pw")});
    EXPECT_FALSE(saveAccounts(fresh));
    // The second failure must return false like the first but add no further line to the log.
    EXPECT_FALSE(saveAccounts(fresh));
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0], "Accounts are not saved: the key file '" + seal.keyPath() +
                             "' is damaged: it must hold exactly 32 bytes.");
    EXPECT_EQ(readFile(game + "accounts.ini"), before);
    EXPECT_EQ(readFile(seal.keyPath()), "cut short") << "the key is never replaced";
}

// The loader, the sign-in thread and the settings window at the same time:
// every list anyone sees is whole.
TEST_F(SavedAccounts, ListsStayWholeUnderConcurrentUse) {
    writeAccounts({makeAccount("alice", "a-pw"), makeAccount("bob", "wrong")});
    // Yielding in place of real pauses keeps the threads running against each other. It is set
    // before they start, so none of them sees it change.
    context.sleep = [](std::chrono::milliseconds) { std::this_thread::yield(); };
    // Three failed answers leave accounts pending for a while, so the sign-in thread also changes
    // the saved list during the test.
    server.addFault(kSignInPath, Fault::errorPage(500).times(3));

    SignInThread signIn(context);
    std::thread loader([this] { loadSavedAccounts(context); });
    std::thread worker([&] { signIn.run(); });
    // Once the working copy holds two rows, further names are refused, so this thread also
    // exercises the message boxes.
    std::thread adder([this] {
        for (int i = 0; i < 200; ++i) addEditAccount(state, boxes, "add" + std::to_string(i), "p", "off", true, false);
    });
    for (int round = 0; round < 300; ++round) {
        beginAccountEdit(state);
        removeEditAccount(state, 0);
        // Round 3 discards and round 5 commits; round 15 discards because that test comes first.
        // Other rounds leave the edit open, and the next round begins anew over it.
        if (round % 3 == 0)
            discardAccountEdit(state);
        else if (round % 5 == 0)
            commitAccountEdit(state);
        for (const auto& account : state.accounts.saved.get())
            ASSERT_TRUE(account.login == "alice" || account.login == "bob" || account.login.rfind("add", 0) == 0);
        saveAccounts(context);
    }
    loader.join();
    adder.join();
    // The loader and the adder finish by themselves, but the worker runs until this flag is set,
    // so joining it earlier would wait forever.
    state.stops.stopWorkers = true;
    worker.join();

    // The file holds exactly the list as it is now.
    saveAccounts(context);
    auto file = readAccountsFile(game, seal);
    ASSERT_TRUE(file.has_value());
    auto saved = state.accounts.saved.get();
    ASSERT_EQ(file->size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ((*file)[i].login, saved[i].login);
}
