/*
 * Reports the broken condition and its place on stderr, then aborts without returning.
 */
#include "core/invariant.h"

#include <cstdio>
#include <cstdlib>

void invariantBroken(const char* condition, const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, message, condition);
    std::abort();
}
