#pragma once
// Password hashes: PBKDF2-HMAC-SHA256 with a random salt, as "pbkdf2-sha256$ITERATIONS$SALT$HASH" (base64).

#include <string>
#include <string_view>

namespace tarnwickd {

std::string hashPassword(std::string_view password, int iterations);
bool verifyPassword(std::string_view password, std::string_view stored);
// Letters and digits without the ones read alike (l, I, O, 0, 1).
inline constexpr std::string_view kPasswordAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// A random password of kPasswordAlphabet, for generated accounts, tokens and codes.
std::string randomPassword(std::size_t length);

}  // namespace tarnwickd
