#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The small closed sets the launcher's threads pass each other through
// LauncherState, and the one place that names each value with the word the
// log, the tools and the tests use.

// What the window shows.
enum class Screen : std::int32_t { Login = 0, Main = 1, Settings = 2 };
inline constexpr std::array<Screen, 3> kScreens = {Screen::Login, Screen::Main, Screen::Settings};

// The interface language. Its number is what "lang.ini" stores and indexes
// every table of texts.
enum class Language : std::int32_t { English = 0, German, French, Turkish, Arabic, Russian, Chinese };
inline constexpr int kLanguageCount = 7;
inline constexpr std::array<Language, kLanguageCount> kLanguages = {
    Language::English, Language::German,  Language::French,  Language::Turkish,
    Language::Arabic,  Language::Russian, Language::Chinese,
};

// What the launcher is doing now; the progress panel picks its line by it.
enum class StatusKey : std::uint8_t {
    CheckUpdate,
    ConnectServer,
    UpdateNotNeed,
    CheckFiles,
    DownloadUpdate,
    UpdateFinish,
    DownloadFiles,
    UnpackingFiles,
    DownloadFinish,
    CheckFinish,
};
inline constexpr std::array<StatusKey, 10> kStatusKeys = {
    StatusKey::CheckUpdate,    StatusKey::ConnectServer, StatusKey::UpdateNotNeed, StatusKey::CheckFiles,
    StatusKey::DownloadUpdate, StatusKey::UpdateFinish,  StatusKey::DownloadFiles, StatusKey::UnpackingFiles,
    StatusKey::DownloadFinish, StatusKey::CheckFinish,
};

// How the file check compares: None until the server's maintenance flag has
// been read, Check by write time, FullCheck by digest.
enum class CheckMode : std::uint8_t { None, Check, FullCheck };
inline constexpr std::array<CheckMode, 3> kCheckModes = {CheckMode::None, CheckMode::Check, CheckMode::FullCheck};

// A request posted by a screen and answered by the sign-in thread: sign-in
// and add-account go Idle, DoLogin, Ok or Error; PLAY goes Idle, Start,
// Idle, Done.
enum class ActionState : std::uint8_t { Idle, DoLogin, Ok, Error, Start, Done };
inline constexpr std::array<ActionState, 6> kActionStates = {ActionState::Idle,  ActionState::DoLogin,
                                                             ActionState::Ok,    ActionState::Error,
                                                             ActionState::Start, ActionState::Done};

// "login", "main", "settings".
std::string_view wordOf(Screen screen);
// The language code: "en", "de", "fr", "tr", "ar", "ru", "cn".
std::string_view wordOf(Language language);
// "CHECK_UPDATE", "CONNECT_SERVER", ... "CHECK_FINISH".
std::string_view wordOf(StatusKey key);
// "" (none yet), "CHECK", "FULL_CHECK".
std::string_view wordOf(CheckMode mode);
// "IDLE", "DO_LOGIN", "OK", "ERROR", "START", "DONE".
std::string_view wordOf(ActionState state);
// A value outside its set has the empty word.

// The value whose word this is, compared exactly; nothing for any other text.
std::optional<Screen> parseScreen(std::string_view word);
std::optional<Language> parseLanguage(std::string_view word);
std::optional<StatusKey> parseStatusKey(std::string_view word);
std::optional<CheckMode> parseCheckMode(std::string_view word);
std::optional<ActionState> parseActionState(std::string_view word);

// One of the seven languages; another number only comes from a cast.
constexpr bool isKnown(Language language) {
    return static_cast<std::int32_t>(language) >= 0 && static_cast<std::int32_t>(language) < kLanguageCount;
}

// The language's row in a table of texts; call it on a known language only.
constexpr std::size_t indexOf(Language language) { return static_cast<std::size_t>(language); }

// The number "lang.ini" stores, and back: a number outside the seven
// languages reads as English.
constexpr int numberOf(Language language) { return static_cast<int>(language); }
constexpr Language languageFromNumber(long long number) {
    return number >= 0 && number < kLanguageCount ? static_cast<Language>(number) : Language::English;
}
