#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes away. path() ends in "/".
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Small file helpers for fixtures.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
