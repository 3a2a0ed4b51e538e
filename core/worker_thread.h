#pragma once

#include "core/launcher_log.h"

#include <functional>
#include <optional>
#include <thread>

using ThreadProcedure = std::function<void(int index)>;

// Starts procedure(index) on a new thread. When the system refuses, logs
// "Error creating thread" and returns nothing; the caller goes on without it.
std::optional<std::thread> createWorkerThread(int index, ThreadProcedure procedure,
                                              LauncherLog& log = launcherLog());

// The system call behind createWorkerThread, replaceable so that tests can
// make it refuse. Returns the started thread or throws std::system_error.
using ThreadStarter = std::thread (*)(ThreadProcedure procedure, int index);
ThreadStarter setThreadStarter(ThreadStarter starter);
