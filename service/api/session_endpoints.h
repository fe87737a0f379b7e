#pragma once
// Tunnel sessions as the relays recorded them, one record per public port:
//   GET  /api/v1/sessions/active, /api/v1/sessions?limit=&offset=&status=, /api/v1/sessions/stats,
//        /api/v1/sessions/{sessionId}          answers wrapped in {"data": ...}
//   GET  /api/v1/proxies/{proxyId}/sessions    not wrapped
//   POST /api/v1/sessions/ping                 a client's latency report about its session

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

void registerSessionEndpoints(Router& router, ApiContext& ctx);

}  // namespace tarnwickd
