#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The current user's store of named text values, grouped by key: one file
// ("registry.ini"), one section per key, always rewritten whole and renamed
// into place, readable by its owner only.
class UserStore {
public:
    explicit UserStore(std::string filePath);

    // $XDG_CONFIG_HOME/QUELMAR/registry.ini, or ~/.config/QUELMAR/registry.ini.
    static std::string defaultPath();

    // nullopt when the file, the key or the value is absent or unreadable.
    std::optional<std::string> read(const std::string& key, const std::string& name) const;

    // Creates the file and its folder when missing. A value ends at its first
    // NUL byte, as a stored string does. False when the file cannot be written.
    bool write(const std::string& key, const std::string& name, const std::string& value);

    const std::string& path() const { return path_; }

private:
    using Sections = std::map<std::string, std::map<std::string, std::string>>;
    std::optional<Sections> load() const;

    std::string path_;
    mutable std::mutex mutex_;
};

// The process-wide store at the default path.
UserStore& currentUserStore();
