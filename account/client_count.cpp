#include "account/client_count.h"

#include "platform/process_list.h"

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::int32_t countRunningProcesses(const std::string& lowerName) {
    std::int32_t count = 0;
    for (const auto& names : runningProcessNames()) {
        for (const auto& name : names) {
            if (asciiLower(name) == lowerName) {
                ++count;  // once per process, whichever of its names matched
                break;
            }
        }
    }
    return count;
}

std::int32_t countGameClients() { return countRunningProcesses("kelvo.exe") + countRunningProcesses("kelvo_ar.exe"); }
