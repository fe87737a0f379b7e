#pragma once
// Password hashes: PBKDF2-HMAC-SHA256 with a random salt, as "pbkdf2-sha256$ITERATIONS$SALT$HASH" (base64).

#include <string>
#include <string_view>

namespace tarnwickd {

std::string hashPassword(std::string_view password, int iterations);
bool verifyPassword(std::string_view password, std::string_view stored);
// A random password of letters and digits, for generated accounts.
std::string randomPassword(std::size_t length);

}  // namespace tarnwickd
