#pragma once
// JWT-shaped access tokens (HS256) that the counterpart signs and checks. The signing key is made at first start
// and kept in the data folder (0600).

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwickd {

struct AccessClaims {
    std::int64_t userId = 0;
    std::string email;
    std::int64_t expiresAt = 0;
};

class JwtSigner {
public:
    explicit JwtSigner(const std::filesystem::path& dataDir);
    std::string sign(const AccessClaims& claims) const;
    // The claims of a token whose signature and expiry check out.
    std::optional<AccessClaims> verify(const std::string& token) const;

private:
    std::string key_;
};

}  // namespace tarnwickd
