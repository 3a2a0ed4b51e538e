#pragma once

#include "core/state_words.h"

#include <array>

// The login screen's words in each language. Arabic draws all but the
// button as images, so its other entries are empty.
struct LoginTexts {
    const char* title;
    const char* registration;
    const char* error;
    const char* remember;
    const char* button;
    const char* forgot;
    const char* reset;
};

// Indexed by indexOf(Language).
extern const std::array<LoginTexts, kLanguageCount> kLoginTexts;
