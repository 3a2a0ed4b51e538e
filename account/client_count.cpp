/*
 * Counts the game clients now running by comparing the names the system lists for each process
 * with the two client executables.
 */
#include "account/client_count.h"

#include "core/ascii_text.h"
#include "platform/process_list.h"

std::int32_t countRunningProcesses(const std::string& lowerName) {
    std::int32_t count = 0;
    for (const auto& names : runningProcessNames()) {
        for (const auto& name : names) {
            // Only the listed name is lowered, so a lowerName with a capital letter would match
            // nothing.
            if (lowerAscii(name) == lowerName) {
                ++count;  // once per process, whichever of its names matched
                break;
            }
        }
    }
    return count;
}

std::int32_t countGameClients() { return countRunningProcesses("kelvo.exe") + countRunningProcesses("kelvo_ar.exe"); }
