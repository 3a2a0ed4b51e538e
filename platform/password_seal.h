#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Protects small secrets (saved passwords) for the current user: AES-256-GCM
// under a random 32-byte key in a file only its owner can read, made on first
// use. A sealed value is one version byte, the 12-byte nonce, the ciphertext
// and the 16-byte tag; the version byte is authenticated too.
class PasswordSeal {
public:
    explicit PasswordSeal(std::string keyPath);
    PasswordSeal(const PasswordSeal&) = delete;
    PasswordSeal& operator=(const PasswordSeal&) = delete;

    // $XDG_CONFIG_HOME/QUELMAR/seal.key, or ~/.config/QUELMAR/seal.key.
    static std::string defaultKeyPath();

    // The sealed bytes; nullopt when no key can be read or made.
    std::optional<std::string> seal(std::string_view plain);

    // The plain bytes; nullopt when the value was not sealed under this key
    // (another user's, a damaged value, plain text) or there is no key yet.
    // Never creates a key.
    std::optional<std::string> unseal(std::string_view sealed);

    const std::string& keyPath() const { return path_; }

    // Bytes shaped as a sealed value (its version byte, room for nonce and
    // tag), under whatever key.
    static bool hasSealedForm(std::string_view value);

    // Why the last seal or unseal found no key, in words for the log
    // ("the key file ... is damaged ..."); empty when it had one.
    std::string keyProblem();

private:
    bool haveKey(bool create);

    std::string path_;
    std::mutex mutex_;
    std::string key_;  // empty until read or made
    std::string problem_;
};

// The process-wide seal at the default key path.
PasswordSeal& currentUserSeal();
