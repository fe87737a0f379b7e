#pragma once
// Small wrappers over OpenSSL: random bytes, base64, AES-256-GCM, digests.

#include "core/result.h"

#include <string>
#include <string_view>

namespace tarnwick::crypto {

std::string randomBytes(std::size_t count);
std::string base64Encode(std::string_view bytes);
Result<std::string> base64Decode(std::string_view text);
std::string hexEncode(std::string_view bytes);
// A random version-4 UUID, 36 characters, lower-case.
std::string randomUuid();

inline constexpr std::size_t kAesKeySize = 32;

// nonce (12 bytes) | ciphertext | tag (16 bytes); the key must be kAesKeySize bytes.
Result<std::string> aesGcmSeal(std::string_view key, std::string_view plaintext);
Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed);

}  // namespace tarnwick::crypto
