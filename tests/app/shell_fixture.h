#pragma once

#include "app/launcher_shell.h"
#include "tests/support/temp_folder.h"

#include <filesystem>

// A launcher shell over a temporary game folder with its own state, log and
// user store.
struct ShellFixture {
    TempFolder dir;
    LauncherState state;
    LauncherLog log;
    UpdateEngine engine{state, log};
    UserStore store{dir / "config/QUELMAR/registry.ini"};
    LauncherShell shell{state, log, engine, store, dir / "game/", builtInSettings(), {}};

    ShellFixture() {
        log.setEchoToStdout(false);
        std::filesystem::create_directories(shell.folder);
    }
    std::string game(const std::string& name) const { return shell.folder + name; }
};
