#pragma once

// The launcher's pictures: name (the texture handle without "tex"), width,
// height and PNG channels (4 = RGBA, 3 = RGB). The order is the order in which
// the textures are loaded. The asset generator, the build (which reads the
// names from this file) and the embedded table all follow this one list.
#define LAUNCHER_IMAGES(X)                \
    X(MainBackground, 1113, 608, 4)       \
    X(LoginBackground, 1113, 608, 3)      \
    X(SettingsBackground, 1113, 608, 4)   \
    X(SettingsBackgroundRu, 1113, 608, 4) \
    X(ProgressTrack, 790, 30, 4)          \
    X(ProgressFill, 790, 30, 4)           \
    X(ProgressCap, 39, 32, 4)             \
    X(Play, 246, 113, 4)                  \
    X(PlayHover, 246, 113, 4)             \
    X(PlayDisabled, 246, 113, 4)          \
    X(LoginButton, 191, 46, 4)            \
    X(LoginButtonHover, 191, 46, 4)       \
    X(CheckFiles, 117, 32, 4)             \
    X(CheckFilesHover, 117, 32, 4)        \
    X(LinkButton, 117, 33, 4)             \
    X(LinkButtonHover, 117, 33, 4)        \
    X(Options, 34, 28, 4)                 \
    X(OptionsHover, 34, 28, 4)            \
    X(Minimize, 34, 28, 4)                \
    X(MinimizeHover, 34, 28, 4)           \
    X(Close, 34, 28, 4)                   \
    X(CloseHover, 34, 28, 4)              \
    X(NewsBadge, 31, 14, 4)               \
    X(Flame, 9, 12, 4)                    \
    X(IconAccounts, 21, 21, 4)            \
    X(IconGameConfig, 21, 21, 4)          \
    X(IconConnection, 21, 21, 4)          \
    X(IconGeneral, 21, 21, 4)             \
    X(IconLogin, 21, 21, 4)               \
    X(IconPassword, 21, 21, 4)            \
    X(IconAccount, 20, 20, 4)             \
    X(StatusOn, 18, 18, 4)                \
    X(StatusOff, 18, 18, 4)               \
    X(CheckboxOn, 18, 18, 4)              \
    X(CheckboxOff, 18, 18, 4)             \
    X(Delete, 16, 16, 4)                  \
    X(DeleteHover, 16, 16, 4)             \
    X(FlagEn, 47, 32, 4)                  \
    X(FlagEnOn, 47, 32, 4)                \
    X(FlagDe, 47, 32, 4)                  \
    X(FlagDeOn, 47, 32, 4)                \
    X(FlagFr, 47, 32, 4)                  \
    X(FlagFrOn, 47, 32, 4)                \
    X(FlagTr, 47, 32, 4)                  \
    X(FlagTrOn, 47, 32, 4)                \
    X(FlagAr, 47, 32, 4)                  \
    X(FlagArOn, 47, 32, 4)                \
    X(FlagRu, 47, 32, 4)                  \
    X(FlagRuOn, 47, 32, 4)                \
    X(FlagCn, 47, 32, 4)                  \
    X(FlagCnOn, 47, 32, 4)                \
    X(Telegram, 26, 26, 4)                \
    X(TelegramHover, 26, 26, 4)           \
    X(Discord, 26, 26, 4)                 \
    X(DiscordHover, 26, 26, 4)            \
    X(YouTube, 26, 26, 4)                 \
    X(YouTubeHover, 26, 26, 4)            \
    X(Facebook, 26, 26, 4)                \
    X(FacebookHover, 26, 26, 4)           \
    X(Twitch, 26, 26, 4)                  \
    X(TwitchHover, 26, 26, 4)             \
    X(ArLoginTitle, 119, 20, 4)           \
    X(ArRegistration, 58, 20, 4)          \
    X(ArLoginError, 301, 15, 4)           \
    X(ArRememberAccount, 62, 12, 4)       \
    X(ArForgotPassword, 104, 12, 4)       \
    X(ArResetPassword, 110, 13, 4)        \
    X(ArTabGeneral, 57, 20, 4)            \
    X(ArTabAccounts, 78, 20, 4)           \
    X(ArTabConnection, 71, 20, 4)         \
    X(ArAddAccount, 89, 14, 4)            \
    X(ArAddAccountError, 213, 12, 4)      \
    X(ArSaveAccountsHint, 293, 17, 4)

// The window icon, largest first.
#define LAUNCHER_WINDOW_ICON_SIZES(X) X(256) X(128) X(64) X(48) X(32) X(16)
