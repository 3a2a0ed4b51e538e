/*
 * Cuts a path after its last slash: "/opt/game/launcher" gives "/opt/game/".
 */
#include "core/exe_folder.h"

#include "platform/executable_path.h"

std::string folderOfExecutable(const std::string& executable) {
    auto slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

std::string exeFolder() { return folderOfExecutable(executablePath()); }
