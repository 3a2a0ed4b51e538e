/*
 * Supplies the main screen's captions as one compile-time constant, filled by position, so a new
 * field needs its string at the same place.
 */
#pragma once

// The main screen's words: the same in every language.
struct MainScreenTexts {
    const char* latestNews;
    const char* newServerCaption;
    const char* newServerName;
    const char* mainServerCaption;
    const char* mainServerName;
    const char* website;
    const char* wiki;
    const char* support;
    const char* checkFiles;
};

inline constexpr MainScreenTexts kMainScreenTexts = {
    "LATEST NEWS", "New:", "Aldmere", "Main:", "Brannoch", "WEBSITE", "WIKI", "SUPPORT", "CHECK FILES",
};
