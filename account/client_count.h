#pragma once

#include <cstdint>
#include <string>

// Running processes whose executable name, ASCII letters lowered, equals
// lowerName exactly.
std::int32_t countRunningProcesses(const std::string& lowerName);

// Running game clients: "kelvo.exe" and "kelvo_ar.exe".
std::int32_t countGameClients();
