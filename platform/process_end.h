#pragma once

// Every end of the process goes through endProcess, so tests can observe an
// exit without the test process dying: they install a handler that throws.
using ProcessEndHandler = void (*)(int exitCode);

// Ends the process at once: no destructors, no waiting for threads.
[[noreturn]] void endProcess(int exitCode);

// Returns the previous handler. nullptr restores the immediate exit.
ProcessEndHandler setProcessEndHandler(ProcessEndHandler handler);
