/*
 * Plan and promo-code queries that App passes straight to the signed-in API calls object,
 * returning its results and errors unchanged.
 */
#include "app/app.h"

#include "api/signed_in_calls.h"

namespace tarnwick {

Result<std::vector<Plan>> App::GetPlans() { return calls_->GetPlans(); }

Result<GetUserPlanResponse> App::GetUserPlan() { return calls_->GetUserPlan(); }

Result<ValidatePromoCodeResponse> App::ValidatePromoCode(const std::string& code) {
    return calls_->ValidatePromoCode(code);
}

Result<ApplyPromoCodeResponse> App::ApplyPromoCode(const std::string& code) { return calls_->ApplyPromoCode(code); }

}  // namespace tarnwick
