/*
 * Checks how the language choice and the account list are stored as INI text: the exact bytes
 * written, and what a reader makes of files edited by hand. Each test gets its own temporary
 * folder and a password seal whose key lies in that folder. Accounts pass through the seal on the
 * way to disk and back, so the tests compare the raw file text as well as the accounts read from
 * it. The last tests cover values sealed under a different key and a seal that cannot work at all.
 */
#include "account/accounts_file.h"
#include "account/language_file.h"
#include "core/base64.h"
#include "tests/account/account_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace {

// UTF-8 byte order mark. Both files start with it, and an account file without accounts consists
// of just these three bytes.
const std::string kBom = "\xEF\xBB\xBF";

// The "pass" values of a file, in order.
std::vector<std::string> passValues(const std::string& text) {
    std::vector<std::string> values;
    // The pattern demands CRLF straight after the value, so a value broken over two lines is cut
    // out of the result or fails the later Base64 check.
    std::regex pass("pass = ([^\r\n]*)\r\n");
    for (std::sregex_iterator it(text.begin(), text.end(), pass), end; it != end; ++it) values.push_back((*it)[1]);
    return values;
}

// The seal takes its key path from dir, so dir must stay declared first: members are built in
// order of declaration.
class IniFiles : public ::testing::Test {
protected:
    TempFolder dir;
    PasswordSeal seal{dir / "config/seal.key"};
};

}  // namespace

TEST_F(IniFiles, LanguageFileIsByteExactAndReadsBack) {
    LauncherState state;
    state.ui.language = Language::Turkish;
    ASSERT_TRUE(saveLanguage(dir.path(), state));
    // The file stores the number of the language, here 3 for Turkish, not its name.
    EXPECT_EQ(readFile(dir / "lang.ini"), kBom + "[settings]\r\nlang = 3\r\n");

    state.ui.language = Language::Arabic;
    ASSERT_TRUE(saveLanguage(dir.path(), state));
    // Loading goes into a second state, so the value still held by the first cannot satisfy the
    // check.
    LauncherState nextState;
    loadLanguage(dir.path(), nextState);
    EXPECT_EQ(nextState.ui.language, Language::Arabic);
}

TEST_F(IniFiles, AccountsFileHasTheExactLayoutWithSealedPasswords) {
    std::vector<UserAccount> accounts = {makeAccount("alice", "pw one", true), makeAccount("bob", "pw2", false)};
    ASSERT_TRUE(writeAccountsFile(dir.path(), accounts, seal));
    const std::string text = readFile(dir / "accounts.ini");

    auto pass = passValues(text);
    ASSERT_EQ(pass.size(), 2U);
    // Sealing gives different bytes each time, so the expected text borrows the two pass values
    // from the file and fixes everything around them. Two empty lines part the sections, and the
    // last section ends without any.
    EXPECT_EQ(text, kBom + "[acc1]\r\nlogin = alice\r\npass = " + pass[0] + "\r\nautorun = true\r\n\r\n\r\n" +
                        "[acc2]\r\nlogin = bob\r\npass = " + pass[1] + "\r\nautorun = false\r\n");
    for (std::size_t i = 0; i < 2; ++i) {
        auto raw = base64Decode(pass[i]);
        ASSERT_TRUE(raw.has_value()) << "Base64 without line breaks";
        // Sealing adds 29 bytes to the password: "pw one" gives 35 raw bytes and "pw2" gives 32.
        EXPECT_EQ(raw->size(), 1 + 12 + accounts[i].password.size() + 16);
        EXPECT_EQ(text.find(accounts[i].password), std::string::npos) << "never in the clear";
        EXPECT_EQ(unsealPassword(seal, pass[i]), accounts[i].password);
    }
    struct stat info {};
    ASSERT_EQ(::stat((dir / "accounts.ini").c_str(), &info), 0);
    // The mask keeps the permission bits alone; 0600 lets the owner read and write and shuts out
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(IniFiles, OnlyRememberedAccountsAreWrittenNumberedWithoutGaps) {
    // An empty list is still a successful write: the file exists and holds the mark alone, which
    // differs from having no file.
    ASSERT_TRUE(writeAccountsFile(dir.path(), {}, seal));
    EXPECT_EQ(readFile(dir / "accounts.ini"), kBom);

    ASSERT_TRUE(writeAccountsFile(dir.path(), {makeAccount("temp", "x", true, "off", false)}, seal));
    EXPECT_EQ(readFile(dir / "accounts.ini"), kBom);

    // The skipped account must not use up a number. If "kept" were written as acc2, the reader
    // would find no acc1 and return an empty list.
    ASSERT_TRUE(writeAccountsFile(
        dir.path(), {makeAccount("temp", "x", true, "off", false), makeAccount("kept", "y", false)}, seal));
    auto read = readAccountsFile(dir.path(), seal);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1U);
    EXPECT_EQ((*read)[0].login, "kept");
    EXPECT_EQ((*read)[0].password, "y");
    EXPECT_EQ(readFile(dir / "accounts.ini").find("[acc2]"), std::string::npos);
}

// Section and key names match in any case, but the autorun value does not: "false" gives false,
// while "False" and "0" give true. A missing autorun key gives false and a missing pass an empty
// password. Blanks around a login are dropped. Reading begins at acc1, so a file with acc2 alone
// yields no accounts.
TEST_F(IniFiles, ReadingFollowsTheDefaultsAndTheAutorunRule) {
    struct Case {
        const char* file;
        std::vector<std::tuple<std::string, std::string, bool>> accounts;
    } cases[] = {
        {"[acc1]\nlogin = a\npass = p\nautorun = false\n", {{"a", "p", false}}},
        {"[ACC1]\nLOGIN = a\nPass = p\nautorun = False\n", {{"a", "p", true}}},
        {"[acc1]\nlogin = a\nautorun = 0\n[acc2]\nlogin = b\n", {{"a", "", true}, {"b", "", false}}},
        {"[acc1]\nlogin =   spaced out  \npass = p\n", {{"spaced out", "p", false}}},
        {"[acc2]\nlogin = b\npass = p\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        writeFile(dir / "accounts.ini", c.file);
        auto read = readAccountsFile(dir.path(), seal);
        ASSERT_TRUE(read.has_value()) << c.file;
        ASSERT_EQ(read->size(), c.accounts.size()) << c.file;
        for (std::size_t i = 0; i < c.accounts.size(); ++i) {
            EXPECT_EQ((*read)[i].login, std::get<0>(c.accounts[i])) << c.file;
            EXPECT_EQ((*read)[i].password, std::get<1>(c.accounts[i])) << c.file;
            EXPECT_EQ((*read)[i].autorun, std::get<2>(c.accounts[i])) << c.file;
        }
    }
    // A missing file gives no list at all, whereas the empty file in the table gave an empty one.
    // Callers can tell the two apart.
    std::filesystem::remove(dir / "accounts.ini");
    EXPECT_FALSE(readAccountsFile(dir.path(), seal).has_value());
}

TEST_F(IniFiles, LoginKeepsItsBlanksInTheFileAndLosesThemOnReading) {
    ASSERT_TRUE(writeAccountsFile(dir.path(), {makeAccount("  alice ", "pw")}, seal));
    // Three blanks follow the equals sign: one from the "login = " layout and two from the login
    // itself.
    EXPECT_NE(readFile(dir / "accounts.ini").find("login =   alice \r\n"), std::string::npos);
    EXPECT_EQ(readAccountsFile(dir.path(), seal)->at(0).login, "alice");
}

// A plain value is the password; a value sealed under another key (another
// user's, or a key file lost since) is no password, so the player is asked
// rather than the sealed bytes sent.
TEST_F(IniFiles, PlainPassValuesAreTakenAndSealedAtTheNextSaveAndForeignSealedOnesDropped) {
    PasswordSeal otherUser(dir / "other/seal.key");
    const std::string foreign = *sealPassword(otherUser, "theirs");
    writeFile(dir / "accounts.ini",
              "[acc1]\r\nlogin = a\r\npass = plain&pw\r\n[acc2]\r\nlogin = b\r\npass = " + foreign + "\r\n");
    auto read = readAccountsFile(dir.path(), seal);
    // The second account stays in the list; losing its password does not remove the row.
    ASSERT_EQ(read->size(), 2U);
    EXPECT_EQ((*read)[0].password, "plain&pw");
    EXPECT_EQ((*read)[1].password, "") << "another key's value does not unseal";

    // Saving what was just read replaces the plain text by a sealed value, and the next read must
    // still return the same password.
    ASSERT_TRUE(writeAccountsFile(dir.path(), {makeAccount("a", (*read)[0].password)}, seal));
    const std::string text = readFile(dir / "accounts.ini");
    EXPECT_EQ(text.find("plain&pw"), std::string::npos);
    EXPECT_EQ(readAccountsFile(dir.path(), seal)->at(0).password, "plain&pw");
}

TEST_F(IniFiles, AFailedSealLeavesTheOldFileUntouched) {
    writeFile(dir / "accounts.ini", "old");
    // A regular file stands where a folder is needed, so the key cannot be created below it and
    // sealing fails.
    writeFile(dir / "blocked", "a file where the key folder should be");
    PasswordSeal broken(dir / "blocked/seal.key");
    EXPECT_FALSE(writeAccountsFile(dir.path(), {makeAccount("a", "secret")}, broken));
    // The passwords have to be sealed before the existing file is replaced; opening it for writing
    // first would have lost "old".
    EXPECT_EQ(readFile(dir / "accounts.ini"), "old");
}
