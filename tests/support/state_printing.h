#pragma once

// The state's enum values in test messages by their words, as the launcher
// itself names them, instead of as raw bytes.
#include "core/state_words.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, Screen screen) { return out << wordOf(screen); }
inline std::ostream& operator<<(std::ostream& out, Language language) {
    return out << numberOf(language) << " (" << wordOf(language) << ")";
}
inline std::ostream& operator<<(std::ostream& out, StatusKey key) { return out << wordOf(key); }
inline std::ostream& operator<<(std::ostream& out, CheckMode mode) { return out << '"' << wordOf(mode) << '"'; }
inline std::ostream& operator<<(std::ostream& out, ActionState state) { return out << wordOf(state); }
