#pragma once

#include <string>

// A throwaway Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    std::string publicKeyBase64() const;
    // Base64 of the 64-byte signature over data.
    std::string sign(const std::string& data) const;

private:
    void* key_;
};
