#pragma once

// Every end of the process goes through endProcess, so tests can observe an
// exit without the test process dying: they install a handler that throws.
using ProcessEndHandler = void (*)(int exitCode);

// Ends the process at once: no destructors, no waiting for threads. What
// flushAtProcessEnd was given runs first.
[[noreturn]] void endProcess(int exitCode);

// Returns the previous handler. nullptr restores the immediate exit.
ProcessEndHandler setProcessEndHandler(ProcessEndHandler handler);

// Buffers that must reach their files however the process ends without
// crashing: flush runs in endProcess (before its handler), at std::exit and a
// return from main, and at std::quick_exit. It must not end the process
// itself and may run more than once. A few can be set; false when no place
// is left.
bool flushAtProcessEnd(void (*flush)());
