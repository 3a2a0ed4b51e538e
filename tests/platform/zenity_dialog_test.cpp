/*
 * Checks how a dialog request becomes a zenity command line and how the exit code becomes a yes or
 * no. A fake zenity script is put first on PATH, the dialog runs it, and the test reads back the
 * arguments it recorded. PATH is shared by the whole process, so every change to it is undone
 * before the test ends.
 */
#include "platform/zenity_dialog.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Puts a stand-in "zenity" first on PATH that records its arguments, one per
// line, and exits with the given code.
class FakeZenity {
public:
    explicit FakeZenity(int exitCode) : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        // The redirect truncates the file, so only the latest call is kept. The script writes to
        // dir_.path() + "args" while arguments() reads dir_ / "args"; both must name the same
        // file.
        writeFile(dir_ / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_.path() +
                                       "args\"\nexit " + std::to_string(exitCode) + "\n");
        ::chmod((dir_ / "zenity").c_str(), 0755);
        ::setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
    }
    ~FakeZenity() { ::setenv("PATH", savedPath_.c_str(), 1); }
    std::string arguments() const { return readFile(dir_ / "args"); }

private:
    TempFolder dir_;
    std::string savedPath_;
};

}  // namespace

TEST(ZenityDialog, PassesTitleAndTextAsWholeArgumentsNeverThroughAShell) {
    FakeZenity zenity(0);
    ZenityDialog dialog;
    const std::string text = "Vous ne pouvez pas; $(touch /tmp/x) <b>deux</b> \"clients\"\nde jeu.";
    EXPECT_TRUE(dialog.show("QUELMAR Launcher", text, DialogButtons::OkCancel));
    // The line feed inside the text shows up as is in the record, so comparing the whole output
    // also proves that nothing was expanded, split or dropped.
    EXPECT_EQ(zenity.arguments(),
              "--question\n--icon-name=dialog-information\n--ok-label=OK\n--cancel-label=Cancel\n--no-markup\n"
              "--title=QUELMAR Launcher\n--text=" + text + "\n");
}

TEST(ZenityDialog, OnlyExitCodeZeroIsOk) {
    for (int code : {1, 5, 255}) {
        FakeZenity zenity(code);  // Cancel, timeout, closed by the window manager
        EXPECT_FALSE(ZenityDialog().show("t", "x", DialogButtons::OkCancel)) << code;
    }
    FakeZenity notice(0);
    EXPECT_TRUE(ZenityDialog().show("t", "x", DialogButtons::Ok));
    EXPECT_EQ(notice.arguments().substr(0, 7), "--info\n");
}

TEST(ZenityDialog, MissingZenityCountsAsCancel) {
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    TempFolder empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    // With an empty folder as the whole PATH there is no zenity to find. EXPECT rather than ASSERT
    // lets a failure still reach the line that restores PATH.
    EXPECT_FALSE(ZenityDialog().show("t", "x", DialogButtons::OkCancel));
    ::setenv("PATH", saved.c_str(), 1);
}
