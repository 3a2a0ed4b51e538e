#pragma once

#include "core/state_words.h"

#include <array>

// The settings window's words in each language. Arabic draws the
// description, the add title and the error as images, so those are empty.
struct SettingsTexts {
    const char* accounts;  // the four sidebar entries
    const char* general;
    const char* connection;
    const char* configTool;
    const char* description;
    const char* addTitle;
    const char* error;
    const char* add;
    const char* cancel;
    const char* ok;
};

// Indexed by indexOf(Language).
extern const std::array<SettingsTexts, kLanguageCount> kSettingsTexts;
