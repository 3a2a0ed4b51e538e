/*
 * Walks /proc and gathers names for each process from comm, the exe link and cmdline. A source
 * that cannot be read adds nothing, and a process without any name is left out. Equal names are
 * not merged, so one may appear twice for a process.
 */
#include "platform/process_list.h"

#include "platform/unique_dir.h"

#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// After the last "/" or "\" (a Windows path in argv[0] under wine).
std::string baseName(const std::string& path) {
    // "C:\games\a.exe" gives "a.exe"; a name without a separator is kept whole.
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string firstArgument(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string argument;
    // cmdline ends each argument with a zero byte, not a newline.
    std::getline(in, argument, '\0');
    return argument;
}

}  // namespace

std::vector<std::vector<std::string>> runningProcessNames() {
    std::vector<std::vector<std::string>> processes;
    UniqueDir proc(::opendir("/proc"));
    if (!proc) return processes;
    while (dirent* entry = ::readdir(proc.get())) {
        std::string pid = entry->d_name;
        // Only the numbered folders are processes; /proc also holds entries such as "meminfo".
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        std::string base = "/proc/" + pid + "/";
        std::vector<std::string> names;
        if (std::string comm = firstLine(base + "comm"); !comm.empty()) names.push_back(comm);
        std::error_code error;
        // Fails for kernel threads and for processes we may not inspect, whose other names still
        // count.
        auto exe = std::filesystem::read_symlink(base + "exe", error);
        if (!error) names.push_back(baseName(exe.string()));
        if (std::string argument = firstArgument(base + "cmdline"); !argument.empty())
            names.push_back(baseName(argument));
        if (!names.empty()) processes.push_back(std::move(names));
    }
    return processes;
}
