#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the launcher's unpacker sees in an archive, read with the same library.
struct ZipEntryRead {
    std::string name;
    std::string bytes;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
};

// Every entry of a zip held in memory; a test failure when it is no zip.
std::vector<ZipEntryRead> readZip(const std::string& archive);
