/*
 * Translates the launcher's enums to words and back. Each enum has one table, and both directions
 * read it through the same two templates, so a word and its parse cannot drift apart. The
 * overloads of wordOf and the parse functions only choose the table. Everything is constant, so
 * any thread may call in without a lock.
 */
#include "core/state_words.h"

#include <utility>

namespace {

// One row of a table, the value first and its word second.
template <class Enum>
using WordTable = std::pair<Enum, std::string_view>;

constexpr WordTable<Screen> kScreenWords[] = {
    {Screen::Login, "login"},
    {Screen::Main, "main"},
    {Screen::Settings, "settings"},
};

constexpr WordTable<Language> kLanguageWords[] = {
    {Language::English, "en"}, {Language::German, "de"},  {Language::French, "fr"},  {Language::Turkish, "tr"},
    {Language::Arabic, "ar"},  {Language::Russian, "ru"}, {Language::Chinese, "cn"},
};

// Nothing makes the compiler demand a row for each enumerator: one added to the enum without a row
// here gets an empty word and cannot be parsed.
constexpr WordTable<StatusKey> kStatusKeyWords[] = {
    {StatusKey::CheckUpdate, "CHECK_UPDATE"},       {StatusKey::ConnectServer, "CONNECT_SERVER"},
    {StatusKey::UpdateNotNeed, "UPDATE_NOT_NEED"},  {StatusKey::CheckFiles, "CHECK_FILES"},
    {StatusKey::DownloadUpdate, "DOWNLOAD_UPDATE"}, {StatusKey::UpdateFinish, "UPDATE_FINISH"},
    {StatusKey::DownloadFiles, "DOWNLOAD_FILES"},   {StatusKey::UnpackingFiles, "UNPACKING_FILES"},
    {StatusKey::DownloadFinish, "DOWNLOAD_FINISH"}, {StatusKey::CheckFinish, "CHECK_FINISH"},
};

constexpr WordTable<CheckMode> kCheckModeWords[] = {
    {CheckMode::None, ""},
    {CheckMode::Check, "CHECK"},
    {CheckMode::FullCheck, "FULL_CHECK"},
};

constexpr WordTable<ActionState> kActionStateWords[] = {
    {ActionState::Idle, "IDLE"},   {ActionState::DoLogin, "DO_LOGIN"}, {ActionState::Ok, "OK"},
    {ActionState::Error, "ERROR"}, {ActionState::Start, "START"},      {ActionState::Done, "DONE"},
};

// Scans from the top and returns the first match. The view points at a string literal, so it stays
// valid for the whole run; a value without a row gets an empty view.
template <class Enum, std::size_t N>
std::string_view wordIn(const WordTable<Enum> (&table)[N], Enum value) {
    for (const auto& [each, word] : table)
        if (each == value) return word;
    return {};
}

// The reverse scan, case-sensitive and without trimming: "en" gives English, while "EN" and "en "
// give nothing. Were two rows to share a word, the first would win.
template <class Enum, std::size_t N>
std::optional<Enum> valueIn(const WordTable<Enum> (&table)[N], std::string_view word) {
    for (const auto& [each, known] : table)
        if (known == word) return each;
    return std::nullopt;
}

}  // namespace

std::string_view wordOf(Screen screen) { return wordIn(kScreenWords, screen); }
std::string_view wordOf(Language language) { return wordIn(kLanguageWords, language); }
std::string_view wordOf(StatusKey key) { return wordIn(kStatusKeyWords, key); }
std::string_view wordOf(CheckMode mode) { return wordIn(kCheckModeWords, mode); }
std::string_view wordOf(ActionState state) { return wordIn(kActionStateWords, state); }

std::optional<Screen> parseScreen(std::string_view word) { return valueIn(kScreenWords, word); }
std::optional<Language> parseLanguage(std::string_view word) { return valueIn(kLanguageWords, word); }
std::optional<StatusKey> parseStatusKey(std::string_view word) { return valueIn(kStatusKeyWords, word); }
std::optional<CheckMode> parseCheckMode(std::string_view word) { return valueIn(kCheckModeWords, word); }
std::optional<ActionState> parseActionState(std::string_view word) { return valueIn(kActionStateWords, word); }
