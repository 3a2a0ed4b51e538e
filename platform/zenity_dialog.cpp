/*
 * Shows a message box by running zenity and waiting for it to exit, so the calling thread is
 * blocked while the box is open.
 */
#include "platform/zenity_dialog.h"

#include "platform/process_spawn.h"

std::vector<std::string> ZenityDialog::arguments(const std::string& title, const std::string& text,
                                                 DialogButtons buttons) {
    std::vector<std::string> argv{"zenity"};
    if (buttons == DialogButtons::Ok) {
        argv.insert(argv.end(), {"--info", "--icon-name=", "--ok-label=OK"});
    } else {
        argv.insert(argv.end(),
                    {"--question", "--icon-name=dialog-information", "--ok-label=OK", "--cancel-label=Cancel"});
    }
    // Texts are shown as they are, never read as markup.
    argv.insert(argv.end(), {"--no-markup", "--title=" + title, "--text=" + text});
    return argv;
}

bool ZenityDialog::show(const std::string& title, const std::string& text, DialogButtons buttons) {
    auto pid = spawnProcess(arguments(title, text, buttons), {}, /*searchPath=*/true);
    // Zenity exits with 0 for OK; a failed start or any other status gives false.
    return pid && waitForExit(*pid) == 0;
}
