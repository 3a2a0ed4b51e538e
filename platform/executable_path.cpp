/*
 * Resolves the /proc/self/exe link; a failed read gives an empty string.
 */
#include "platform/executable_path.h"

#include <filesystem>
#include <system_error>

std::string executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}
