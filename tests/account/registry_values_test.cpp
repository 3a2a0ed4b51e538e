/*
 * Checks the typed values kept in the user store: short texts, a number parsed leniently, the
 * lockout time and game version loaded at start, and the newest list statement accepted from a
 * server. Each test opens its own store file in a temporary folder, writes through the helpers or
 * directly into the store, and reads back.
 */
#include "account/registry_values.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ReadRegistryText, FailsWithoutTouchingTheOutputWhenAbsentOrTooLong) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    std::string out = "unchanged";
    EXPECT_FALSE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out, "unchanged");

    // The longest text that can be read is 1023 characters. One more is still written without
    // complaint, but reading it fails and leaves the output as it was.
    ASSERT_TRUE(writeRegistryText(store, "QUELMAR", "GAME_VER", std::string(1023, 'v')));
    EXPECT_TRUE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out.size(), 1023U);

    out = "unchanged";
    ASSERT_TRUE(writeRegistryText(store, "QUELMAR", "GAME_VER", std::string(1024, 'v')));
    EXPECT_FALSE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(readRegistryText(store, "OTHER", "GAME_VER", out));
}

// Leading blanks and a sign are accepted and parsing stops at the first character that is no
// digit, so "  42abc" gives 42. Without digits the result is 0, and a number too large for 64 bits
// becomes the largest value instead of wrapping round.
TEST(ParseLeadingInteger, ReadsLikeTheCConversion) {
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"1700000000", 1700000000},
        {"  42abc", 42},
        {"-7", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLeadingInteger(c.text), c.value) << c.text;
}

TEST(LoadRegistryState, FillsLockoutTimeAndGameVersion) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    {
        // With nothing stored, loading must end with a time of 0 and an empty version.
        LauncherState state;
        loadRegistryState(store, state);
        EXPECT_EQ(state.session.lastFailedSignIn, 0);
        EXPECT_EQ(state.versions.gameVersion.get(), "");
    }
    store.write("QUELMAR", "bad_login", "1765770000");
    store.write("QUELMAR", "GAME_VER", "3.1");
    LauncherState state;
    loadRegistryState(store, state);
    EXPECT_EQ(state.session.lastFailedSignIn, 1765770000);
    EXPECT_EQ(state.versions.gameVersion.get(), "3.1");

    store.write("QUELMAR", "bad_login", "letters");
    LauncherState otherState;
    // Starting from 5 shows that an unreadable time is written into the state as 0 and does not
    // leave the old value standing.
    otherState.session.lastFailedSignIn = 5;
    loadRegistryState(store, otherState);
    EXPECT_EQ(otherState.session.lastFailedSignIn, 0);
}

// Kept per server and key, so that an operator who signed with a wrong
// clock starts afresh with a new key; an entry an earlier launcher kept for
// the server alone still counts for a key without its own.
TEST(NewestList, IsKeptPerDownloadServerAndKeyAndNothingWhenUnreadable) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    // The keys contain + and / and end in =, the sign that also parts name and value in the file,
    // so the round trip shows that such characters do no harm.
    const std::string key = "MCowBQYDK2VwAyEA+/key=", rotated = "MCowBQYDK2VwAyEA+/new=";
    const std::string local = "http://127.0.0.1:8470", remote = "https://dl.example";
    const TakenStatement first{1'765'792'800, std::string(64, 'a')};
    EXPECT_FALSE(readNewestList(store, local, key));
    ASSERT_TRUE(writeNewestList(store, local, key, first));
    // One second later than the entry for the other server, so a mix-up of the two would show in
    // the time.
    ASSERT_TRUE(writeNewestList(store, remote, key, {1'765'792'801, std::string(64, 'b')}));
    EXPECT_EQ(readNewestList(store, local, key), first);
    EXPECT_EQ(readNewestList(store, remote, key)->issued, 1'765'792'801);
    // A new key has no entry of its own yet, and at this point there is none for the server alone
    // either.
    EXPECT_FALSE(readNewestList(store, local, rotated));
    // On disk the time is UTC text, followed by a blank and the 64 characters.
    EXPECT_NE(readFile(dir / "registry.ini").find("= 2025-12-15T10:00:00Z " + std::string(64, 'a')), std::string::npos);

    store.write("QUELMAR", "list_issued " + local, "2025-12-15T09:00:00Z");  // kept by an earlier launcher
    // The older form holds a time without the second part, so that part comes back empty. Its time
    // is 3600 seconds before that of the first entry.
    EXPECT_EQ(readNewestList(store, local, rotated), (TakenStatement{1'765'789'200, ""}));
    // An entry for the exact server and key wins over the one for the server alone.
    EXPECT_EQ(readNewestList(store, local, key), first);

    // Text that is not a time counts as no entry, not as time 0.
    store.write("QUELMAR", "list_issued " + remote, "yesterday");
    EXPECT_FALSE(readNewestList(store, remote, rotated));
}
