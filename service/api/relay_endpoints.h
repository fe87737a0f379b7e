#pragma once
// The relay catalogue and what a user may take on the relays:
//   GET  /api/v1/proxy-categories/{region}/proxies     the catalogue
//   POST /api/v1/tokens/find-available-ports           free public ports on a relay
//   POST /api/v1/tokens/check-ports                    whether given ports are free
//   GET  /api/v1/tokens/port-ranges/{proxyId}          well-known game ports a user may claim
//   GET  /api/v1/user/limits                           the plan's ports and those in use
//   GET  /api/v1/proxies/{proxyId}/stats, GET /api/v1/users/stats   traffic

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

void registerRelayEndpoints(Router& router, ApiContext& ctx, std::string countryCode);

}  // namespace tarnwickd
