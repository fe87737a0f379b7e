#pragma once
// Relay access tokens: GET /api/v1/tokens, POST /api/v1/tokens, DELETE /api/v1/tokens/{id}. A user's tokens
// together hold at most the ports of the user's plan.

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

// Public ports held by the user's live tokens.
std::int64_t portsInUse(ApiContext& ctx, std::int64_t userId);
void registerTokenEndpoints(Router& router, ApiContext& ctx);

}  // namespace tarnwickd
