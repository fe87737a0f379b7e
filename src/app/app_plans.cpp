#include "api/plan_api.h"
#include "app/app.h"

namespace tarnwick {

Result<std::vector<Plan>> App::GetPlans() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetPlans(*auth_, *token);
}

Result<GetUserPlanResponse> App::GetUserPlan() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserPlan(*auth_, *token);
}

Result<ValidatePromoCodeResponse> App::ValidatePromoCode(const std::string& code) {
    return tarnwick::ValidatePromoCode(*auth_, state_->GetAccessToken(), code);
}

Result<ApplyPromoCodeResponse> App::ApplyPromoCode(const std::string& code) {
    return tarnwick::ApplyPromoCode(*auth_, state_->GetAccessToken(), code);
}

}  // namespace tarnwick
