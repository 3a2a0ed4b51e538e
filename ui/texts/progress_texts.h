#pragma once

#include "core/state_words.h"

#include <array>

// The progress panel's words in each language, one per status line, and the
// word between the two amounts.
struct ProgressTexts {
    const char* updateNotNeeded;
    const char* updateFinished;
    const char* downloadFinished;
    const char* checkFinished;
    const char* connecting;
    const char* offline;  // beside "connecting", at the right edge
    const char* checkingUpdate;
    const char* checkingFiles;
    const char* downloadingFiles;
    const char* unpackingFiles;
    const char* downloadingUpdate;
    const char* separator;
    const char* unpackSeparator;  // on the unpacking line
};

// Indexed by indexOf(Language).
extern const std::array<ProgressTexts, kLanguageCount> kProgressTexts;
