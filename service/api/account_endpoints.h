#pragma once
// Sign-in and registration: POST /api/v1/auth, POST /api/v1/user.

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

// The sign-in answer for a user: a signed access token, a refresh token and the user.
Json loginAnswer(ApiContext& ctx, const UserRecord& user);
void registerAccountEndpoints(Router& router, ApiContext& ctx);

}  // namespace tarnwickd
