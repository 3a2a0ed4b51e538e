#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace publisher {

// An Ed25519 key pair. The private half never leaves this object except into
// the key file the operator named.
class SigningKey {
public:
    static SigningKey generate();
    // Loads a PEM private key; throws PublishError naming the file when it is
    // missing, unreadable or holds no Ed25519 key.
    static SigningKey load(const std::string& path);
    // Loads the key; when the file does not exist, makes a new key and saves
    // it there, readable by its owner only.
    static SigningKey loadOrCreate(const std::string& path);

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    std::string publicKeyRaw() const;                  // 32 bytes
    std::string publicKeyBase64() const;               // as the launcher's settings take it
    std::string signRaw(std::string_view bytes) const;  // 64 bytes

private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

}  // namespace publisher
