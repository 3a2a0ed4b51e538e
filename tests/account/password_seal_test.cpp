/*
 * Checks the sealing of passwords under a key kept in a file: the round trip, the creation of the
 * key, the refusal of foreign or altered values, and two first uses at once. Sealing makes the key
 * file when there is none, while unsealing just reports failure.
 */
#include "platform/password_seal.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

TEST(PasswordSeal, RoundTripsAndMakesAPrivateKeyOnFirstSeal) {
    TempFolder dir;
    PasswordSeal seal(dir / "QUELMAR/seal.key");
    // Forty bytes beginning with 1 have the right first byte and enough length for an 11-byte
    // password, so neither of these gives a cheap reason to refuse.
    EXPECT_FALSE(seal.unseal(std::string(40, '\1')).has_value());
    EXPECT_FALSE(fs::exists(dir / "QUELMAR/seal.key")) << "reading never makes a key";

    // The third text has a zero byte inside, so its length of 8 is passed explicitly; otherwise
    // the string would end after "p".
    for (std::string plain : {std::string("hunter2"), std::string(), std::string("p\0w \xC3\xA9&=", 8)}) {
        auto sealed = seal.seal(plain);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(sealed->size(), 1 + 12 + plain.size() + 16);
        EXPECT_EQ(static_cast<unsigned char>((*sealed)[0]), 1);
        // Searching for an empty string succeeds at position 0, so the check would fail for the
        // empty password.
        if (!plain.empty()) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        EXPECT_EQ(seal.unseal(*sealed), plain);
    }
    // Two failed seals would compare equal, so this also fails if sealing stops working.
    EXPECT_NE(seal.seal("same"), seal.seal("same")) << "a fresh nonce each time";

    struct stat info {};
    ASSERT_EQ(::stat((dir / "QUELMAR/seal.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(info.st_size, 32);

    // A second object on the same path has to get the key from the file.
    PasswordSeal again(dir / "QUELMAR/seal.key");
    EXPECT_EQ(again.unseal(*seal.seal("kept")), "kept") << "the key outlives the process";
}

TEST(PasswordSeal, RefusesValuesOfAnotherKeyOrTamperedOnes) {
    TempFolder dir;
    PasswordSeal mine(dir / "mine.key");
    PasswordSeal other(dir / "other.key");
    std::string sealed = *mine.seal("secret");
    // Makes the other key exist first, so the refusal below comes from a different key and not
    // from a missing one.
    ASSERT_TRUE(other.seal("x").has_value());
    EXPECT_FALSE(other.unseal(sealed).has_value());

    // Sealed, "secret" takes 1 + 12 + 6 + 16 = 35 bytes, so the last place is 34. One flipped bit
    // at any of these places must be enough for a refusal.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{14}, sealed.size() - 1}) {
        std::string bad = sealed;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        EXPECT_FALSE(mine.unseal(bad).has_value()) << "byte " << at;
    }
    EXPECT_FALSE(mine.unseal(sealed.substr(0, sealed.size() - 1)).has_value());
    // Six bytes are fewer than the 29 that even an empty password takes when sealed.
    EXPECT_FALSE(mine.unseal("secret").has_value());
}

TEST(PasswordSeal, KeepsAForeignKeyFileAndFailsInsteadOfReplacingIt) {
    TempFolder dir;
    // A key file must hold 32 bytes; these are 9.
    writeFile(dir / "seal.key", "too short");
    PasswordSeal seal(dir / "seal.key");
    EXPECT_FALSE(seal.seal("secret").has_value());
    EXPECT_EQ(readFile(dir / "seal.key"), "too short");
}

TEST(PasswordSeal, SealsUnderOneKeyWhenFirstUsesRace) {
    TempFolder dir;
    for (int round = 0; round < 20; ++round) {
        // A key is created once per path, so each round needs a new path to run the race again.
        const std::string path = dir / ("k" + std::to_string(round));
        PasswordSeal a(path), b(path);
        std::optional<std::string> fromA, fromB;
        std::thread ta([&] { fromA = a.seal("one"); });
        std::thread tb([&] { fromB = b.seal("two"); });
        ta.join();
        tb.join();
        ASSERT_TRUE(fromA && fromB);
        // Each object opens what the other sealed, which works only if both ended up with the same
        // key.
        EXPECT_EQ(b.unseal(*fromA), "one");
        EXPECT_EQ(a.unseal(*fromB), "two");
    }
}

TEST(PasswordSeal, DefaultKeyLiesBesideTheUserStore) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may no longer be valid after setenv.
    std::string previous = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(PasswordSeal::defaultKeyPath(), "/somewhere/config/QUELMAR/seal.key");
    // A variable that was unset must be unset again, not left empty, so that later tests in this
    // process see the environment they started with.
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
