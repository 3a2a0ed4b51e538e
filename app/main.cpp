/*
 * Takes the launcher from the command line to the headless update or the window. Help, version and
 * faulty input are dealt with before the folder is claimed, so they work while another launcher
 * holds it. The shell is built and the start sequence run only once the claim has succeeded.
 */
#include "app/command_line.h"
#include "app/exits.h"
#include "app/game_folder_claim.h"
#include "app/headless_update.h"
#include "app/start_sequence.h"
#include "app/windowed_launcher.h"
#include "core/exe_folder.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string programName = argc > 0 ? argv[0] : "halvory-launcher";
    CommandLine commandLine = parseCommandLine(arguments);
    // Tested before --help and --version, so a bad option next to one of them still ends with 2.
    if (commandLine.error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", programName.c_str(), commandLine.error->c_str(),
                     programName.c_str());
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(usageText(programName).c_str(), stdout);
        return 0;
    }
    if (commandLine.showVersion) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }

    const std::string folder = exeFolder();
    ResolvedSettings resolved = resolveSettings(commandLine, folder);
    for (const auto& warning : resolved.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    if (resolved.error) {
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), resolved.error->c_str());
        return 2;
    }

    // Tests whether there is a code, not its value: 0 ends this process too.
    if (auto code = claimGameFolder(folder, commandLine)) return *code;

    // Detached threads use the shell until the process ends, also after main returns.
    auto* shell = new LauncherShell{
        launcherState(), launcherLog(), updateEngine(), currentUserStore(), folder, resolved.settings, {}};
    runStartSequence(*shell);
    // Does not return, so the window opens only without --update.
    if (commandLine.update) runHeadlessUpdate(*shell, commandLine);
    return runWindowedLauncher(*shell, commandLine, arguments);
}
