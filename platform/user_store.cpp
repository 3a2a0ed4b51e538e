/*
 * Keeps named text values in one INI-like file. Nothing is cached: a read parses the whole file,
 * and a write parses it, changes one value in the map and replaces the file with the new text. One
 * mutex covers each of these sequences, so two threads writing through the same object do not lose
 * each other's values.
 */
#include "platform/user_store.h"

#include "platform/atomic_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Values may hold any byte; line breaks and backslashes are escaped so that
// one value is always one line.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Undoes escapeValue. A backslash before any character but n or r yields that character, and a
// lone backslash at the end is kept as it is.
std::string unescapeValue(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

UserStore::UserStore(std::string filePath) : path_(std::move(filePath)) {}

std::string UserStore::defaultPath() {
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable, the path
    // is relative to the working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = ".config";
    }
    return base + "/QUELMAR/registry.ini";
}

// Takes no lock itself: read and write already hold mutex_, which is not recursive, so locking
// here again would deadlock.
std::optional<UserStore::Sections> UserStore::load() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    Sections sections;
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        // Accepts CR LF line ends. A CR that belongs to a value is stored as a backslash and r, so
        // it is not lost here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            sections[current];
            continue;
        }
        // Splits at the first separator: "a = b = c" is the name "a" with the value "b = c". Lines
        // without one are skipped, and so vanish at the next write.
        auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        sections[current][line.substr(0, eq)] = unescapeValue(line.substr(eq + 3));
    }
    return sections;
}

std::optional<std::string> UserStore::read(const std::string& key, const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto sections = load();
    if (!sections) return std::nullopt;
    auto section = sections->find(key);
    if (section == sections->end()) return std::nullopt;
    auto value = section->second.find(name);
    if (value == section->second.end()) return std::nullopt;
    return value->second;
}

bool UserStore::write(const std::string& key, const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    Sections sections = load().value_or(Sections{});
    sections[key][name] = value.substr(0, value.find('\0'));

    std::ostringstream out;
    for (const auto& [section, values] : sections) {
        out << '[' << section << "]\n";
        for (const auto& [valueName, text] : values) out << valueName << " = " << escapeValue(text) << '\n';
        out << '\n';
    }
    return writeFileAtomically(path_, out.str(), 0600);
}

UserStore& currentUserStore() {
    // Never deleted, so the reference stays valid even while static objects are being destroyed at
    // exit.
    static UserStore* store = new UserStore(UserStore::defaultPath());
    return *store;
}
