#pragma once
// Plans and promo codes:
//   GET  /api/v1/plans, GET /api/v1/user/plan,
//   POST /api/v1/user/plan/validate-promo, POST /api/v1/user/plan/apply-promo  (body {"code"})

#include "api/api_context.h"
#include "http/router.h"

namespace tarnwickd {

void registerPlanEndpoints(Router& router, ApiContext& ctx);

}  // namespace tarnwickd
