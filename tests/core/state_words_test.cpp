/*
 * Fixes the exact word of each value in five enums, in both directions: wordOf turns a value into
 * its word and a parse function turns the word back into an optional value. The tables are
 * compared with the program's own lists of values, so adding, removing or reordering a value fails
 * here until its table follows. Languages also have a stored number, which is checked separately
 * together with the fallback to English.
 */
#include "core/state_words.h"
#include "tests/support/state_printing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

// Only the first member's type varies; expectWords deduces it, along with the row count N, from
// the array it is given.
template <class Enum>
struct Row {
    Enum value;
    std::string_view word;
};

// Every value of the set, in its declared order, has exactly its word, and
// the word reads back as the value.
template <class Enum, std::size_t N, class All, class Parse>
void expectWords(const Row<Enum> (&rows)[N], const All& all, Parse parse) {
    // Stops before all[i] could run past a shorter list, and catches a value added to the list
    // without a row here. It leaves only this function, so the caller still checks its other
    // tables.
    ASSERT_EQ(N, all.size());
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << "'" << rows[i].word << "'");
        EXPECT_EQ(all[i], rows[i].value);
        EXPECT_EQ(wordOf(rows[i].value), rows[i].word);
        // Compared as an optional, so a word that fails to parse is reported as a mismatch and
        // never dereferenced.
        EXPECT_EQ(parse(rows[i].word), std::optional<Enum>(rows[i].value));
    }
}

}  // namespace

// The words are what the log, the screenshots and the account service have
// always seen; none of them may change.
TEST(StateWords, EachValueHasItsExactWordAndBack) {
    const Row<Screen> screens[] = {{Screen::Login, "login"}, {Screen::Main, "main"}, {Screen::Settings, "settings"}};
    expectWords(screens, kScreens, parseScreen);

    // The order is also the stored number: English is 0 and Chinese is 6, so moving a row would
    // change what saved settings mean.
    const Row<Language> languages[] = {
        {Language::English, "en"}, {Language::German, "de"},  {Language::French, "fr"},  {Language::Turkish, "tr"},
        {Language::Arabic, "ar"},  {Language::Russian, "ru"}, {Language::Chinese, "cn"},
    };
    expectWords(languages, kLanguages, parseLanguage);

    const Row<StatusKey> keys[] = {
        {StatusKey::CheckUpdate, "CHECK_UPDATE"},       {StatusKey::ConnectServer, "CONNECT_SERVER"},
        {StatusKey::UpdateNotNeed, "UPDATE_NOT_NEED"},  {StatusKey::CheckFiles, "CHECK_FILES"},
        {StatusKey::DownloadUpdate, "DOWNLOAD_UPDATE"}, {StatusKey::UpdateFinish, "UPDATE_FINISH"},
        {StatusKey::DownloadFiles, "DOWNLOAD_FILES"},   {StatusKey::UnpackingFiles, "UNPACKING_FILES"},
        {StatusKey::DownloadFinish, "DOWNLOAD_FINISH"}, {StatusKey::CheckFinish, "CHECK_FINISH"},
    };
    expectWords(keys, kStatusKeys, parseStatusKey);

    // None has the empty word, so parsing "" yields a real value here and not nullopt. The other
    // four sets have no empty word.
    const Row<CheckMode> modes[] = {
        {CheckMode::None, ""}, {CheckMode::Check, "CHECK"}, {CheckMode::FullCheck, "FULL_CHECK"}};
    expectWords(modes, kCheckModes, parseCheckMode);

    const Row<ActionState> states[] = {
        {ActionState::Idle, "IDLE"},   {ActionState::DoLogin, "DO_LOGIN"}, {ActionState::Ok, "OK"},
        {ActionState::Error, "ERROR"}, {ActionState::Start, "START"},      {ActionState::Done, "DONE"},
    };
    expectWords(states, kActionStates, parseActionState);
}

// Words are compared exactly: no case folding, no trimming, no prefixes.
TEST(StateWords, NothingButTheExactWordReadsBack) {
    // "CHECK" is a valid word, but of CheckMode; each parser accepts the words of its own set
    // only.
    for (std::string_view word : {"", "check_files", "CHECK_FILES ", " CHECK_FILES", "CHECK_FILE", "CHECK"})
        EXPECT_EQ(parseStatusKey(word), std::nullopt) << "'" << word << "'";
    // "" is absent from this list because it reads back as CheckMode::None.
    for (std::string_view word : {"check", "FULL CHECK", " ", "CHECK_UPDATE"})
        EXPECT_EQ(parseCheckMode(word), std::nullopt) << "'" << word << "'";
    for (std::string_view word : {"", "idle", "DO LOGIN", "OK "})
        EXPECT_EQ(parseActionState(word), std::nullopt) << "'" << word << "'";
    for (std::string_view word : {"", "EN", "zh", "english"})
        EXPECT_EQ(parseLanguage(word), std::nullopt) << "'" << word << "'";
    for (std::string_view word : {"", "Main", "1"}) EXPECT_EQ(parseScreen(word), std::nullopt) << "'" << word << "'";
}

// A value outside its set (only a cast makes one) has no word.
TEST(StateWords, AValueOutsideItsSetHasTheEmptyWord) {
    EXPECT_EQ(wordOf(static_cast<StatusKey>(kStatusKeys.size())), "");
    EXPECT_EQ(wordOf(static_cast<ActionState>(kActionStates.size())), "");
    // None gives the empty word as well, so for this enum an empty result does not tell a bad
    // value from None.
    EXPECT_EQ(wordOf(static_cast<CheckMode>(kCheckModes.size())), "");
    // There are three screens, numbered from 0, so 3 is the first number past them.
    EXPECT_EQ(wordOf(static_cast<Screen>(3)), "");
    for (int number : {-1, 7, 1000}) {
        EXPECT_FALSE(isKnown(static_cast<Language>(number))) << number;
        EXPECT_EQ(wordOf(static_cast<Language>(number)), "") << number;
    }
}

// "lang.ini" stores the language's number; anything else reads as English.
TEST(StateWords, LanguageNumbersAreTheStoredOnesAndStrangeOnesReadAsEnglish) {
    // Goes from number to language and back, so position in kLanguages, stored number and index
    // must all agree.
    for (int number = 0; number < kLanguageCount; ++number) {
        const Language language = languageFromNumber(number);
        EXPECT_EQ(language, kLanguages[static_cast<std::size_t>(number)]);
        EXPECT_EQ(numberOf(language), number);
        EXPECT_EQ(indexOf(language), static_cast<std::size_t>(number));
        EXPECT_TRUE(isKnown(language));
    }
    // The last number is 2^32 + 3. Cut down to 32 bits it would become 3 and read as Turkish, so
    // the range has to be checked on the full long long before any narrowing.
    for (long long number : {-1LL, 7LL, 1000LL, -2147483648LL, 4294967296LL + 3})
        EXPECT_EQ(languageFromNumber(number), Language::English) << number;
}
