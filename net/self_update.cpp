/*
 * Replaces the launcher with a downloaded one and starts it. The download goes to a partial file,
 * which must pass the signature check before it is made executable; then the running file is
 * renamed to the parked name and the partial file takes the launcher's name. Up to that last
 * rename, a failure removes the partial file and returns.
 */
#include "net/self_update.h"

#include "net/http_client.h"
#include "net/signature.h"
#include "platform/file_operations.h"
#include "platform/process_spawn.h"
#include "platform/unique_fd.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The signature is checked before the download takes the executable's
// name, so an unverified file is never where the player starts the launcher.
bool downloadVerified(const SelfUpdateContext& context, const std::string& partial) {
    // O_TRUNC drops what an earlier attempt left. A newly created file is not executable until
    // selfUpdate changes its mode after the check.
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return false;
    const std::string base = context.state.endpoints.downloadBaseUrl.get();
    bool transferred = HttpClient::downloadToFile(base + "/update/Launcher.exe", fd.get(), context.state,
                                                   context.stallLimit);
    // close comes first in the condition so that it runs after a failed transfer too, and an error
    // it reports counts as a failed download.
    transferred = fd.close() && transferred;
    if (!transferred) return false;

    if (context.publicKey.empty()) {
        context.log.write("Launcher update refused: no update public key is configured");
        return false;
    }
    std::string signature;
    long status = 0;
    // getText succeeds on any status, so without the 200 test an error page would be taken for the
    // signature.
    if (!HttpClient::getText(base + "/update/Launcher.exe.sig", signature, &status) || status != 200 ||
        !verifyFileSignature(context.publicKey, partial, signature)) {
        context.log.write("Launcher update refused: its signature does not match the update public key");
        return false;
    }
    return true;
}

}  // namespace

void selfUpdate(const SelfUpdateContext& context) {
    LauncherState& state = context.state;
    state.progress.statusKey = StatusKey::DownloadUpdate;
    state.progress.total = 0;
    state.progress.permille = 0;
    context.sampler.resetShownSpeed();
    context.sampler.resetBytesSinceSample();
    state.progress.meter.set(0);

    const std::string target = context.folder + kLauncherExecutableName;
    const std::string parked = context.folder + kParkedExecutableName;
    // Lies in the same folder as target, so the rename stays on one filesystem and swaps the file
    // in one step.
    const std::string partial = target + ".download";
    createDirectories(parentFolder(parked));

    if (!downloadVerified(context, partial)) {
        std::remove(partial.c_str());
        return;
    }
    ::chmod(partial.c_str(), 0755);
    // A failed parking does not stop the update; the flag only tells whether there is a file to
    // move back.
    bool parkedAway = std::rename(context.runningExecutable.c_str(), parked.c_str()) == 0;
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        if (parkedAway) std::rename(parked.c_str(), context.runningExecutable.c_str());
        std::remove(partial.c_str());
        return;
    }

    state.progress.statusKey = StatusKey::UpdateFinish;
    std::vector<std::string> arguments{target};
    arguments.insert(arguments.end(), context.restartArguments.begin(), context.restartArguments.end());
    if (!startDetached(arguments, context.folder)) {
        context.log.write("Launcher update installed but could not be started");
        return;
    }
    context.endProcess();
}
