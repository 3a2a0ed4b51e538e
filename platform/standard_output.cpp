/*
 * Relies on isatty, which returns 1 only for a terminal.
 */
#include "platform/standard_output.h"

#include <unistd.h>

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
