#pragma once

#include <string>
#include <string_view>

// Ed25519 signatures as the operator publishes them: the public key as the
// Base64 of its 32 raw bytes, the signature as the Base64 of its 64 raw bytes.
// False for anything malformed.
bool verifySignature(std::string_view publicKeyBase64, std::string_view data, std::string_view signatureBase64);
