/*
 * Wraps the plan and promo-code endpoints in typed calls that return a decoded record or an error.
 * The two catalogue reads hand their call straight to the shared fetch helpers. Both promo calls
 * share one local template: it checks the token, posts the code, logs the status, and on a failed
 * decode logs only the body's size before it decodes the answer. Each call takes the AuthService
 * and the access token from its caller and keeps nothing between calls.
 */
#include "api/plan_api.h"

#include "core/log.h"
#include "core/text.h"

namespace tarnwick {

namespace {

// The promo calls log their status and, when the answer does not decode, its size (never the body: it names the
// code).
template <class T>
Result<T> promoCall(AuthService& api, const std::string& accessToken, std::string_view name, std::string path,
                    const std::string& code, std::string_view failure) {
    // An empty token fails here, before any request, so a signed-out caller never posts a code.
    if (accessToken.empty()) {
        logf("[API] {} failed: not authenticated", name);
        return makeError("not authenticated");
    }
    OrderedJson body;
    body["code"] = code;
    auto response = api.send(ApiCall{"POST", std::move(path), body, accessToken});
    if (!response) return response.error();
    logf("[API] {} received status: {}", name, response->status);
    // Every status but 200 is an error built from the failure text, the status and the raw body.
    // For example, a 404 from validation gives "failed to validate promo code with status 404: …".
    if (response->status != 200) return errorf("{} with status {}: {}", failure, response->status, response->body);
    auto json = parseJson(response->body);
    // A parse failure and a decode failure are folded into one Result, so the logging and wrapping
    // below cover both cases the same way.
    Result<T> record = json ? decodeRecord<T>(*json) : Result<T>(json.error());
    if (!record) {
        // Only the byte count is logged, since the body can echo the code back.
        logf("[API] Response body that failed to decode: {} bytes", response->body.size());
        return wrapError("failed to decode response", record.error());
    }
    return record;
}

}  // namespace

Result<std::vector<Plan>> GetPlans(AuthService& api, const std::string& accessToken) {
    return fetchRecordList<Plan>(api, ApiCall{"GET", "/api/v1/plans", std::nullopt, accessToken},
                                 "failed to get plans");
}

Result<GetUserPlanResponse> GetUserPlan(AuthService& api, const std::string& accessToken) {
    return fetchRecord<GetUserPlanResponse>(api, ApiCall{"GET", "/api/v1/user/plan", std::nullopt, accessToken},
                                            "failed to get user plan");
}

Result<ValidatePromoCodeResponse> ValidatePromoCode(AuthService& api, const std::string& accessToken,
                                                    const std::string& code) {
    // A decoded answer with Valid false still counts as success here, so the log line below also
    // runs for refused codes. It logs Valid and the quoted Reason, never the code.
    auto result = promoCall<ValidatePromoCodeResponse>(api, accessToken, "ValidatePromoCode",
                                                       "/api/v1/user/plan/validate-promo", code,
                                                       "failed to validate promo code");
    if (result) logf("[API] ValidatePromoCode success: valid={}, reason={}", result->Valid, text::quote(result->Reason));
    return result;
}

Result<ApplyPromoCodeResponse> ApplyPromoCode(AuthService& api, const std::string& accessToken,
                                              const std::string& code) {
    // On a decoded answer only Success and DaysAdded are logged; the posted code and PromoCodeText
    // stay out of the log.
    auto result = promoCall<ApplyPromoCodeResponse>(api, accessToken, "ApplyPromoCode",
                                                    "/api/v1/user/plan/apply-promo", code,
                                                    "failed to apply promo code");
    if (result) logf("[API] ApplyPromoCode success: success={}, daysAdded={}", result->Success, result->DaysAdded);
    return result;
}

}  // namespace tarnwick
