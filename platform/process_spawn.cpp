/*
 * Starts programs with posix_spawn and collects their exit status with waitpid. startDetached
 * builds on the other two: it spawns, then leaves the waiting to a detached thread.
 */
#include "platform/process_spawn.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

std::optional<pid_t> spawnProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                  bool searchPath) {
    if (arguments.empty()) return std::nullopt;
    // These pointers borrow the strings in arguments, which outlive the spawn call; exec needs the
    // closing null.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    pid_t pid = 0;
    int error = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                           : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno.
    if (error != 0) {
        errno = error;  // why, for the caller's message
        return std::nullopt;
    }
    return pid;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // An exit with 3 gives 3; death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool startDetached(const std::vector<std::string>& arguments, const std::string& workingFolder, bool searchPath) {
    auto pid = spawnProcess(arguments, workingFolder, searchPath);
    if (!pid) return false;
    // Without a wait the ended child would stay a zombie while this process runs.
    std::thread([child = *pid] { waitForExit(child); }).detach();
    return true;
}
