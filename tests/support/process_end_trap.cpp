/*
 * Installs a throwing process-end handler; destruction clears it instead of restoring an earlier
 * one, so an outer trap stops working once an inner one ends.
 */
#include "tests/support/process_end_trap.h"

#include "platform/process_end.h"

namespace {
void throwProcessEnded(int exitCode) { throw ProcessEnded{exitCode}; }
}

ProcessEndTrap::ProcessEndTrap() { setProcessEndHandler(&throwProcessEnded); }
ProcessEndTrap::~ProcessEndTrap() { setProcessEndHandler(nullptr); }
