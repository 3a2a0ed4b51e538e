#include "update/self_update.h"

#include "core/dotted_version.h"
#include "core/progress_sampler.h"
#include "net/sha256_digest.h"
#include "net/signed_body.h"
#include "net/statement_fetch.h"
#include "net/transport.h"
#include "platform/file_operations.h"
#include "platform/folders_below.h"
#include "platform/process_spawn.h"
#include "platform/unique_fd.h"
#include "published/tree_layout.h"

#include <cstdio>

namespace {

// The release's signed statement, fetched before the release itself so that
// its size is known first. Refused when it is missing or forged, names
// another file or another version than the announced one, or is no newer
// than the running launcher.
StatementReading releaseStatement(const SelfUpdateContext& context, const std::string& announced) {
    if (context.publicKey.empty()) return {std::nullopt, "no update public key is configured"};
    auto reading = fetchSignedStatement(TreeLayout(context.state.endpoints.downloadBaseUrl.get()).launcherStatement(),
                                        context.publicKey, StatementRole::Launcher)
                       .reading;
    if (!reading.statement) return reading;
    const std::string& version = reading.statement->version;
    const std::string& running = context.state.versions.launcherVersion;
    auto order = compareDottedVersions(version, running);
    std::string problem;
    if (version != announced)
        problem = "it is signed for version " + version + ", not the announced " + announced;
    else if (!order)
        problem = "version " + version + " cannot be ordered against the running " + running;
    else if (*order < 0)
        problem = "version " + version + " is older than the running " + running;
    else if (*order == 0)
        problem = "version " + version + " is the running one, nothing new";
    // A release that still reports the old version would otherwise be installed again and again.
    else if (sha256OfFile(context.runningExecutable) == reading.statement->sha256)
        problem = "the running launcher is release " + version + " already, though it reports version " + running +
                  "; going on with it";
    if (!problem.empty()) return {std::nullopt, problem};
    return reading;
}

// The release is checked against its statement while it arrives, and before
// it takes the executable's name, so an unverified file is never where the
// player starts the launcher, and an endless answer ends at the signed size.
bool downloadMatching(const SelfUpdateContext& context, const SignedStatement& statement, const std::string& partial) {
    UniqueFd fd = createFresh(partial, 0600);
    if (!fd) return false;
    SignedBodyCheck check(statement);
    const TreeLayout tree(context.state.endpoints.downloadBaseUrl.get());
    LauncherState& state = context.state;
    // The meter follows the release as it arrives, towards its signed size
    // (the server may announce no length); stopping the workers ends it.
    startProgressPhase(state, 0, statement.size);
    auto meter = [&state](std::uint64_t received, std::uint64_t) {
        state.progress.meter.set(received);
        return !state.stops.stopWorkers;
    };
    auto takeBlock = [&check](std::string_view block) { return check.take(block); };
    FetchResult release = transport().downloadToFile({tree.launcher()}, fd.get(), meter, context.stallLimit, takeBlock);
    const bool transferred = fd.close() && release.ok();
    if (!transferred && !check.passedSize()) return false;
    if (std::string mismatch = check.mismatch(); !mismatch.empty()) {
        context.log.write("Launcher update refused: " + mismatch);
        return false;
    }
    return true;
}

}  // namespace

void selfUpdate(const SelfUpdateContext& context, const std::string& announcedVersion) {
    LauncherState& state = context.state;
    // Nothing of the release's size is known until its statement is read.
    startProgressPhase(state, 0, 0);
    state.progress.statusKey = StatusKey::DownloadUpdate;

    const std::string target = context.folder + kLauncherExecutableName;
    const std::string parked = context.folder + kParkedExecutableName;
    const std::string partial = context.folder + kLauncherDownloadName;
    // The running launcher is parked only in a real folder of the game folder.
    const bool canPark = createFoldersBelow(context.folder, parked);
    if (!canPark)
        context.log.write("Launcher update: '" + parked +
                          "' is not parked: a folder on its way is a symbolic link or no folder.");

    auto release = releaseStatement(context, announcedVersion);
    if (!release.statement) context.log.write("Launcher update refused: " + release.problem);
    if (!release.statement || !downloadMatching(context, *release.statement, partial)) {
        std::remove(partial.c_str());
        return;
    }
    makeProgram(partial);
    bool parkedAway = canPark && std::rename(context.runningExecutable.c_str(), parked.c_str()) == 0;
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
