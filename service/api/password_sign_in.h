#pragma once
// Signing in with e-mail and password, shared by POST /api/v1/auth and the browser sign-in form: a locked account
// or address is refused before any password is checked, and every outcome is counted by the throttle.

#include "api/api_context.h"

#include <chrono>
#include <optional>
#include <string>

namespace tarnwickd {

struct PasswordSignIn {
    std::optional<UserRecord> user;      // on success
    std::chrono::seconds lockedFor{0};   // non-zero: refused, try again after this
};

PasswordSignIn signInWithPassword(ApiContext& ctx, const std::string& email, const std::string& password,
                                  const std::string& peerAddress);

// 429 TOO_MANY_SIGN_IN_ATTEMPTS with Retry-After.
Response tooManySignIns(const Request& request, std::chrono::seconds lockedFor);

}  // namespace tarnwickd
