/*
 * Reads and writes the one-value files byte for byte: nothing is trimmed, so "true" followed by a
 * line end announces no maintenance.
 */
#include "published/version_files.h"

bool announcesMaintenance(std::string_view fileText) { return fileText == "true"; }

std::string maintenanceFileText(bool on) { return on ? "true" : "false"; }

std::string_view versionIn(std::string_view fileText) { return fileText; }

std::string versionFileText(std::string_view version) { return std::string(version); }

std::string versionProblem(std::string_view version) {
    if (version.empty()) return "is empty";
    // char may be signed; without the cast, bytes of UTF-8 letters could be negative and count as
    // control characters.
    for (char c : version)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
    return {};
}
