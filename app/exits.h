#pragma once

#include "app/launcher_shell.h"

#include <functional>
#include <string>

// Every planned end of the process. Each raises the stop flags first, so
// threads still polling see them, and ends the process at once with code 0.
// The first exit wins: one called while another is under way, on any
// thread, does nothing of its own and ends with the first one's code.

// Stop flags, local file lists, log, end.
[[noreturn]] void exitLauncher(LauncherShell& shell);

// A new launcher has been started: as exitLauncher, but the lists are not
// saved (the new launcher owns them from now on).
[[noreturn]] void exitForNewLauncher(LauncherShell& shell);

// The game client has been started: remembers the game version, then exits.
[[noreturn]] void exitAfterGameStart(LauncherShell& shell);

// The download server announced maintenance: the notice, then the exit.
[[noreturn]] void exitForMaintenance(LauncherShell& shell, const std::function<void()>& showNotice);

// The close button. Outside an update run the game version is remembered and
// the launcher ends. During a run the player is asked first; returns only
// when the answer is Cancel, and then nothing has changed.
void requestClose(LauncherShell& shell, const std::function<bool()>& confirmRestartCheck);

// SIGINT, SIGTERM or SIGHUP: the Close button without its question. The
// lists are saved (and, outside an update run, the game version), and the
// process ends with 128 + the signal's number, as shells expect.
[[noreturn]] void exitOnSignal(LauncherShell& shell, int signalNumber);

// The end of a run without a window: first (the game version, a notice) if
// given, then the message, logged and on standard output for code 0 or
// standard error otherwise; then as exitLauncher, with that code.
[[noreturn]] void exitHeadlessRun(LauncherShell& shell, int code, const std::string& message,
                                  const std::function<void()>& first = {});

// The window was destroyed from outside (window manager, Alt+F4): stops the
// threads, closes the log and saves the lists. The caller then leaves the
// frame loop and returns 0.
void handleWindowDestroyed(LauncherShell& shell);

// Stores the game version for the next start.
void saveGameVersion(LauncherShell& shell);
