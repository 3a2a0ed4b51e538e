/*
 * Checks how the game is started: the words it is given, how they reach the starter program, which
 * accounts PLAY picks, and what is left behind when a start fails. Shell scripts take the place of
 * the starter and the config tool and write what they received into the game folder, where the
 * tests wait for it. Sleeps, message boxes and the end of the launcher are captured by the fixture
 * and its helpers. A test that starts programs has to count them in expectedStarts, because the
 * fixture waits for that many records before it goes.
 */
#include "account/game_launch.h"
#include "account/language.h"
#include "account/sign_in.h"
#include "app/exits.h"
#include "tests/account/account_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/process_end_trap.h"
#include "update/update_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

using operator_server::Fault;

namespace fs = std::filesystem;

namespace {

// Records its working folder, its own path and its arguments, NUL separated,
// into a file of its own that appears whole.
const char* kRecorder = R"(#!/bin/sh
out="$(dirname "$0")/started"
mkdir -p "$out"
{ printf '%s\0' "$PWD" "$0"; for a in "$@"; do printf '%s\0' "$a"; done; } > "$out/$$.tmp"
mv "$out/$$.tmp" "$out/$$.rec"
)";

// The file needs its execute permission, or the system refuses to start it as a program.
void writeScript(const std::string& path, const std::string& text) {
    writeFile(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// Each part ends at its NUL, so bytes after the last NUL are dropped and two NULs in a row give an
// empty part. An empty argument therefore still shows up, and spaces or line breaks stay inside
// theirs.
std::vector<std::string> splitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(bytes.substr(start, end - start));
    return parts;
}

// Places the recording scripts and connects the launch context to members that a test can set or
// read. The launcher's end goes through exitAfterGameStart, so tests that expect it run the pass
// inside exitCodeOf.
class GameLaunch : public AccountFixture {
protected:
    GameLaunch() {
        log.setEchoToStdout(false);
        writeScript(game + kGameStarterName, kRecorder);
        writeScript(game + kConfigToolName, kRecorder);
        // Read anew at each call, so a test may change runningClients after the fixture is built.
        context.countClients = [this] { return runningClients.load(); };
        context.startLanguageSync = [this](const UserAccount& account) { synced.push_back(account.login); };
        context.endAfterGameStart = [this] { exitAfterGameStart(shell); };
    }

    // Programs still running would write into a folder that is gone.
    ~GameLaunch() override { records(expectedStarts); }

    // Each started program's record: working folder, program path, arguments.
    std::vector<std::vector<std::string>> records(std::size_t expected) const {
        std::vector<std::vector<std::string>> found;
        // Each try starts from an empty list, or a record seen twice would count as two. Files
        // still named ".tmp" are passed over because they may be half written. When too few
        // records turn up, those found are returned, so callers check the size before they index.
        // The folder's order says nothing about the order of the starts.
        eventually([&] {
            found.clear();
            if (fs::exists(game + "started"))
                for (auto& entry : fs::directory_iterator(game + "started"))
                    if (entry.path().extension() == ".rec") found.push_back(splitNul(readFile(entry.path())));
            return found.size() >= expected;
        });
        return found;
    }

    // The script records $PWD, which has no "/" at its end, while the game folder's name has one.
    std::string gameFolderWithoutSlash() const { return game.substr(0, game.size() - 1); }

    // Members are built in the order they are declared: engine takes log, and shell takes both, so
    // log has to stay first.
    LauncherLog log;
    UpdateEngine engine{state, log};
    LauncherShell shell{state, log, engine, store, game, builtInSettings(), {}};
    std::atomic<std::int32_t> runningClients{0};
    std::vector<std::string> synced;
    // Total over the whole test, not per case, since records stay in the folder. The destructor
    // waits for this many, so it is raised right after a launch, before an ASSERT can leave the
    // test.
    std::size_t expectedStarts = 0;
};

}  // namespace

TEST(GameParameters, FollowTheLanguageTable) {
    struct Case {
        Language language;
        const char* executable;
        const char* locale;
        const char* code;
    } cases[] = {
        {Language::English, "Kelvo.exe", "Windows-1252", "en"},
        {Language::German, "Kelvo.exe", "Windows-1250", "de"},
        {Language::French, "Kelvo.exe", "Windows-1253", "fr"},
        {Language::Turkish, "Kelvo.exe", "Windows-1254", "tr"},
        {Language::Arabic, "Kelvo_ar.exe", "Windows-1256", "ar"},
        {Language::Russian, "Kelvo.exe", "Windows-1251", "ru"},
        {Language::Chinese, "Kelvo.exe", "Windows-936", "cn"},
    };
    for (const auto& c : cases) {
        auto words = gameParameters(c.language, "1.2.3.4", "l", "p");
        // Stops the test before the indexing below could run past the end of a shorter list.
        ASSERT_EQ(words.size(), 17U);
        EXPECT_EQ(words[0], c.executable);
        EXPECT_EQ(words[2], std::string("/locale:") + c.locale);
        // The locale word and the code page table have to agree for each language, so an entry
        // changed in one place alone fails here.
        EXPECT_EQ(codePageNames()[indexOf(c.language)], c.locale);
        EXPECT_EQ(wordOf(c.language), c.code);
    }

    // Fixes the full order of the words: the address second, the account and password last. The
    // password's space stays inside its word without quotes.
    EXPECT_EQ(
        gameParameters(Language::English, "192.168.1.20", "alice", "pass word"),
        (std::vector<std::string>{"Kelvo.exe", "/auth_ip:192.168.1.20", "/locale:Windows-1252", "/country:CN", "/cash",
                                  "/commercial_shop", "/layout_dir:6", "/layout_auto:0", "/cash_url_w:708",
                                  "/cash_url_h:631", "/help_url_w:898", "/help_url_h:630", "/allow_double_exec:0",
                                  "/imbclogin", "/notenc", "/account:alice", "/password:pass word"}));
}

TEST_F(GameLaunch, StarterReceivesEachWordAsOneArgumentInTheGameFolder) {
    state.ui.language = Language::Arabic;
    const std::string login = "ali ce";
    // Holds a space, text that looks like another option, quotes, a shell substitution and a
    // two-byte UTF-8 letter. Were the words joined into one command line or passed through a
    // shell, the record would show them split or altered.
    const std::string password = "pa ss /account:evil \"q\" $(x) \xC3\xA9";
    launchGame(context, login, password);
    expectedStarts = 1;
    EXPECT_EQ(sleepsSoFar(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)});

    auto found = records(1);
    ASSERT_EQ(found.size(), 1U);
    // A record begins with the working folder and the program's path; the game's own words follow,
    // the executable's name among them.
    std::vector<std::string> expected = {gameFolderWithoutSlash(), game + kGameStarterName};
    for (auto& word : gameParameters(Language::Arabic, "10.0.0.7", login, password)) expected.push_back(word);
    EXPECT_EQ(found[0], expected);
}

TEST_F(GameLaunch, RunnerGoesInFrontOfTheStarter) {
    // The runner notes its arguments and then replaces itself with the command they form, so the
    // starter still runs and leaves its own record.
    writeScript(dir / "bin/runner", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + dir / "runner.rec" + "\"\nexec \"$@\"\n");
    context.settings.runner = dir / "bin/runner";
    launchGame(context, "alice", "pw");
    expectedStarts = 1;
    auto found = records(1);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0][1], game + kGameStarterName);
    auto runnerArguments = splitNul(readFile(dir / "runner.rec"));
    // The starter's path plus the 17 game words, which puts the password at index 17.
    ASSERT_EQ(runnerArguments.size(), 18U);
    EXPECT_EQ(runnerArguments[0], game + kGameStarterName);
    EXPECT_EQ(runnerArguments[17], "/password:pw");
}

TEST_F(GameLaunch, PlayStartsEveryMarkedAccountStoresTheVersionAndEnds) {
    state.versions.gameVersion.set("7.1");
    state.accounts.saved.set({makeAccount("alice", "a pw"), makeAccount("bob", "b-pw")});
    state.session.playState = ActionState::Start;
    SignInThread thread(context);
    EXPECT_EQ(exitCodeOf([&] { thread.pass(); }), 0);
    expectedStarts = 2;

    EXPECT_EQ(state.session.playState, ActionState::Done);
    EXPECT_EQ(synced, (std::vector<std::string>{"alice", "bob"}));
    for (auto& account : state.accounts.saved.get()) EXPECT_EQ(account.status, "on");
    EXPECT_EQ(store.read("QUELMAR", "GAME_VER"), "7.1");
    EXPECT_TRUE(state.stops.stopLanguageSync);
    EXPECT_TRUE(state.stops.stopWorkers);
    // The pass's 50 ms, then one second after each start and one more per client.
    using ms = std::chrono::milliseconds;
    EXPECT_EQ(sleepsSoFar(), (std::vector<ms>{ms(50), ms(1000), ms(1000), ms(1000), ms(1000)}));

    auto found = records(2);
    ASSERT_EQ(found.size(), 2U);
    // A set, because the two records may be found in either order. The password is the last word
    // of each.
    std::set<std::string> passwords;
    for (auto& record : found) passwords.insert(record.back());
    EXPECT_EQ(passwords, (std::set<std::string>{"/password:a pw", "/password:b-pw"}));
}

// Every case uses the same fixture, so what an earlier pass left behind is reset first. With one
// client already running, only one of two marked accounts may start.
TEST_F(GameLaunch, PlayChoosesAccountsByMarkStatusAndRunningClients) {
    struct Case {
        const char* name;
        std::vector<UserAccount> accounts;
        int running;
        bool unverifiedRecheck;
        std::vector<std::string> started;
    } cases[] = {
        {"one client running: only the first", {makeAccount("a", "1"), makeAccount("b", "2")}, 1, false, {"a"}},
        {"error skipped", {makeAccount("a", "1", true, "error"), makeAccount("b", "2")}, 0, false, {"b"}},
        {"unmarked skipped", {makeAccount("a", "1", false), makeAccount("b", "2")}, 0, false, {"b"}},
        {"nothing eligible", {makeAccount("a", "1", false), makeAccount("b", "2", true, "error")}, 0, false, {}},
        {"a re-check without verdict lets error accounts play",
         {makeAccount("a", "1", true, "error"), makeAccount("p", "2", true, "error", true, true)},
         0,
         true,
         {"a", "p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synced.clear();
        state.stops.stopWorkers = false;
        state.stops.stopLanguageSync = false;
        // Cleared for each case, or the error page of one would also answer the sign-ins of the
        // next.
        server.clearFaults();
        if (c.unverifiedRecheck) server.addFault(kSignInPath, Fault::errorPage(500));
        clock += 100;  // no kept verdicts
        runningClients = c.running;
        state.accounts.saved.set(c.accounts);
        state.session.playState = ActionState::Start;
        SignInThread thread(context);
        int exitCode = exitCodeOf([&] { thread.pass(); });
        // Adds what was really started rather than what the case expects, so a failing case does
        // not make the destructor wait for programs that were never begun. When all cases hold,
        // the sum is 1 + 1 + 1 + 0 + 2 = 5.
        expectedStarts += synced.size();
        EXPECT_EQ(synced, c.started);
        // exitCodeOf gives -1 when the pass returns without ending the launcher, as it must when
        // no account may play.
        EXPECT_EQ(exitCode, c.started.empty() ? -1 : 0);
        EXPECT_EQ(state.session.playState, c.started.empty() ? ActionState::Idle : ActionState::Done);
    }
}

// Breaks the start in three ways, and after each one repairs it and presses PLAY again with the
// same thread object, so a failure that left state behind would show in the second pass.
TEST_F(GameLaunch, AStarterThatCannotBeStartedIsToldAndPlayWorksAgain) {
    struct Case {
        const char* name;
        std::function<void()> breakStarter;
        const char* reason;  // in the log line
    } cases[] = {
        {"missing", [&] { fs::remove(game + kGameStarterName); }, "QuelmarCMD.exe is missing"},
        {"not a program", [&] { writeScript(game + kGameStarterName, std::string("\x01\x02 not a program\n")); },
         "QuelmarCMD.exe could not be started ("},
        {"its runner missing", [&] { context.settings.runner = dir / "no-such-runner"; }, "could not be started ("},
    };
    std::vector<std::string> logged;
    context.writeLog = [&](const std::string& line) { logged.push_back(line); };
    state.ui.language = Language::Turkish;
    // Makes sure that no version is stored beforehand, or the check after the first failure would
    // prove nothing.
    ASSERT_FALSE(store.read("QUELMAR", "GAME_VER"));
    state.versions.gameVersion.set("7.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        synced.clear();
        c.breakStarter();
        state.accounts.saved.set({makeAccount("alice", "a pw"), makeAccount("bob", "b-pw")});
        state.session.playState = ActionState::Start;
        // Boxes add up over the cases, so each case compares with the count at its start.
        const std::size_t boxesBefore = boxTexts().size();
        SignInThread thread(context);
        EXPECT_EQ(exitCodeOf([&] { thread.pass(); }), -1);  // the launcher goes on

        // Two accounts are marked, yet one line is expected: the first failure ends the attempt
        // instead of being repeated for the second account.
        ASSERT_EQ(logged.size(), 1U);
        EXPECT_EQ(logged[0].rfind("Cannot start the game: ", 0), 0U) << logged[0];
        EXPECT_NE(logged[0].find(c.reason), std::string::npos) << logged[0];
        // One notice for the press, in the player's language.
        const auto texts = boxTexts();
        ASSERT_EQ(texts.size(), boxesBefore + 1);
        EXPECT_EQ(texts.back(), messageText(MessageBoxId::GameStartFailed, Language::Turkish));
        EXPECT_EQ(dialog.shown().back().buttons, DialogButtons::Ok);
        // Nothing started, nothing marked, PLAY can be pressed again.
        EXPECT_EQ(state.session.playState, ActionState::Idle);
        EXPECT_TRUE(synced.empty());
        for (auto& account : state.accounts.saved.get()) EXPECT_EQ(account.status, "off");
        EXPECT_FALSE(state.stops.stopWorkers);
        // Only the first case can check this, because its successful second PLAY stores "7.2",
        // which the later cases then find.
        if (&c == &cases[0]) {
            EXPECT_FALSE(store.read("QUELMAR", "GAME_VER"));
        }

        // The starter back in place: the next PLAY starts the game and ends.
        context.settings.runner.clear();
        // Undoes the first two cases, and the cleared runner undoes the third; both are done each
        // time, whichever case ran.
        writeScript(game + kGameStarterName, kRecorder);
        state.session.playState = ActionState::Start;
        clock += 100;
        EXPECT_EQ(exitCodeOf([&] { thread.pass(); }), 0);
        expectedStarts += 2;
        EXPECT_EQ(synced, (std::vector<std::string>{"alice", "bob"}));
        EXPECT_EQ(state.session.playState, ActionState::Done);
        EXPECT_EQ(store.read("QUELMAR", "GAME_VER"), "7.2");
        EXPECT_EQ(boxTexts().size(), boxesBefore + 1);
        // Waits until both scripts have written their records, because the next case may remove or
        // overwrite the starter while they are still being loaded.
        records(expectedStarts);
        state.stops.stopWorkers = false;
        state.stops.stopLanguageSync = false;
    }
}

// The callback is asked to raise an open window by its title. True means that it did, so nothing
// is started; false leads to a start. Two calls therefore leave one record.
TEST_F(GameLaunch, ConfigToolIsRaisedWhenOpenOtherwiseStarted) {
    std::vector<std::string> asked;
    openConfigTool(game, context.settings, [&](const std::string& title) {
        asked.push_back(title);
        return true;
    });
    openConfigTool(game, context.settings, [&](const std::string& title) {
        asked.push_back(title);
        return false;
    });
    expectedStarts = 1;
    EXPECT_EQ(asked, (std::vector<std::string>{" QuelmarConfig", " QuelmarConfig"}));
    auto found = records(1);
    ASSERT_EQ(found.size(), 1U);
    // Two entries and no more: the config tool gets no arguments.
    EXPECT_EQ(found[0], (std::vector<std::string>{gameFolderWithoutSlash(), game + kConfigToolName}));
}
