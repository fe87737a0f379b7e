#pragma once
// The plan catalogue, the user's plan and promo codes. A promo code never reaches the log.

#include "api/auth_service.h"
#include "api/plan_records.h"

#include <string>
#include <vector>

namespace tarnwick {

Result<std::vector<Plan>> GetPlans(AuthService& api, const std::string& accessToken);
Result<GetUserPlanResponse> GetUserPlan(AuthService& api, const std::string& accessToken);
// An unknown or spent code is a successful answer with "valid" false and a reason, not an error.
Result<ValidatePromoCodeResponse> ValidatePromoCode(AuthService& api, const std::string& accessToken,
                                                    const std::string& code);
Result<ApplyPromoCodeResponse> ApplyPromoCode(AuthService& api, const std::string& accessToken,
                                              const std::string& code);

}  // namespace tarnwick
