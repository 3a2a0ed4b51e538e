#pragma once

// What must hold for the code around it to be right at all. Checked in every
// build: a broken invariant ends the process with its message, where going on
// would write the wrong bytes or the wrong place.
#define LAUNCHER_INVARIANT(condition, message) \
    ((condition) ? static_cast<void>(0) : ::invariantBroken(#condition, message, __FILE__, __LINE__))

[[noreturn]] void invariantBroken(const char* condition, const char* message, const char* file, int line);
