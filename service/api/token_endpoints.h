#pragma once
// Relay access tokens: GET /api/v1/tokens, POST /api/v1/tokens, DELETE /api/v1/tokens/{id}. A user's tokens
// together with the user's tunnels hold at most the ports of the user's plan.

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

void registerTokenEndpoints(Router& router, ApiContext& ctx);

}  // namespace tarnwickd
