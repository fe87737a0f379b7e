#pragma once
// Sign-in, registration and relay access tokens:
//   POST /api/v1/auth, POST /api/v1/user, GET /api/v1/tokens, POST /api/v1/tokens, DELETE /api/v1/tokens/{id}.
// Every call but sign-in and registration needs a valid bearer token (401 with the error body otherwise).

#include "http/router.h"
#include "relay/relay.h"
#include "store/jwt.h"
#include "store/password_hash.h"
#include "store/tokens.h"
#include "store/users.h"

#include <memory>
#include <optional>
#include <vector>

namespace tarnwickd {

struct AccountContext {
    UserStore& users;
    TokenStore& tokens;
    JwtSigner& jwt;
    std::shared_ptr<const std::vector<RelayConfig>> relays;  // with their bound ports
    int maxPortsPerToken = 10;
};

std::optional<UserRecord> bearerUser(const Request& request, AccountContext& ctx);
void registerAccountEndpoints(Router& router, AccountContext& ctx);

}  // namespace tarnwickd
