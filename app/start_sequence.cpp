/*
 * Prepares the state and the disk before either mode starts. The order matters: the addresses go
 * into the state first, and the log is opened before the first step that may write to it.
 */
#include "app/start_sequence.h"

#include "account/language_file.h"
#include "account/registry_values.h"
#include "net/trusted_authorities.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"

#include <cstdio>

void runStartSequence(LauncherShell& shell) {
    LauncherState& state = shell.state;
    state.endpoints.downloadBaseUrl.set(shell.settings.downloadBaseUrl);
    state.endpoints.websiteBaseUrl.set(shell.settings.websiteBaseUrl);

    for (const char* leftover : {kParkedExecutableName, kParkedLauncher}) {
        std::string path = shell.folder + leftover;
        // A leftover is removed only if foldersBelowArePlain accepts its path.
        if (foldersBelowArePlain(shell.folder, path) && fileExists(path)) std::remove(path.c_str());
    }

    shell.log.open(shell.folder + kLogFileName);
    if (!shell.settings.caFile.empty()) {
        std::string problem;
        // A certificate file that cannot be used is logged and the start goes on without it.
        if (!addTrustedAuthorities(shell.settings.caFile, problem))
            shell.log.write("The ca-file setting is not used: " + problem + ".");
    }
    loadRegistryState(shell.store, state);
    shell.engine.loadLocalLists(shell.folder);
    loadLanguage(shell.folder, state);

    state.accounts.saved.set({});
    state.accounts.editing.set({});
}
