/*
 * Registers the plan endpoints: listing active plans, the user's current grant and effective plan,
 * and checking or applying a promo code. Each handler first resolves the bearer user and answers
 * 401 without one. planJson, userPlanJson and promoJson turn store records into JSON, spelling
 * integers through the shared AnswerStyle and timestamps as RFC 3339 UTC. The grant and promo
 * forms nest their plan only while the store still finds it.
 */
#include "api/plan_endpoints.h"

namespace tarnwickd {

namespace {

constexpr std::int64_t kDay = 24 * 3600;

// Each integer goes through AnswerStyle, so it may appear as a number or as a numeric string
// depending on the control flag.
Json planJson(const ApiContext& ctx, const PlanRecord& plan) {
    const AnswerStyle& s = ctx.style;
    Json out{{"id", s.integer(plan.id)},
             {"name", plan.name},
             {"slug", plan.slug},
             {"maxPorts", s.integer(plan.maxPorts)},
             {"totalBandwidth", s.integer(plan.totalBandwidth)},
             {"perConnectionBandwidth", s.integer(plan.perConnectionBandwidth)},
             {"monthlyTrafficLimit", s.integer(plan.monthlyTrafficLimit)},
             {"price", plan.price},
             {"durationDays", s.integer(plan.durationDays)},
             {"isActive", plan.isActive},
             {"isDefault", plan.isDefault},
             {"sortOrder", s.integer(plan.sortOrder)},
             {"createdAt", rfc3339(plan.createdAt)}};
    // The description is omitted when it is empty, not sent as "".
    if (!plan.description.empty()) out["description"] = plan.description;
    // Features are stored as text and parsed without throwing; text that does not parse is left
    // out instead of failing the whole answer.
    Json features = Json::parse(plan.features, nullptr, false);
    if (!features.is_discarded()) out["features"] = features;
    return out;
}

Json userPlanJson(ApiContext& ctx, const UserPlanRecord& grant) {
    const AnswerStyle& s = ctx.style;
    // Once endDate has passed, status reads "expired" whatever the stored status says.
    Json out{{"id", s.integer(grant.id)},
             {"userId", s.integer(grant.userId)},
             {"planId", s.integer(grant.planId)},
             {"startDate", rfc3339(grant.startDate)},
             {"endDate", rfc3339(grant.endDate)},
             {"status", grant.endDate > unixNow() ? grant.status : "expired"},
             {"snapshot", Json::parse(grant.snapshot, nullptr, false)},
             {"createdAt", rfc3339(grant.createdAt)}};
    if (grant.updatedAt) out["updatedAt"] = rfc3339(*grant.updatedAt);
    if (auto plan = ctx.plans.find(grant.planId)) out["plan"] = planJson(ctx, *plan);
    return out;
}

Json promoJson(ApiContext& ctx, const PromoRecord& promo) {
    const AnswerStyle& s = ctx.style;
    // discountPercent is always 100 and discountAmount always 0 in this answer; only the promo's
    // duration varies.
    Json out{{"id", s.integer(promo.id)},
             {"planId", s.integer(promo.planId)},
             {"code", promo.code},
             {"discountPercent", s.integer(100)},
             {"discountAmount", s.integer(0)},
             {"durationDays", s.integer(promo.durationDays)},
             {"maxUses", s.integer(promo.maxUses)},
             {"currentUses", s.integer(promo.currentUses)},
             {"isActive", promo.isActive},
             {"createdAt", rfc3339(promo.createdAt)}};
    if (promo.expiresAt) out["expiresAt"] = rfc3339(*promo.expiresAt);
    if (auto plan = ctx.plans.find(promo.planId)) out["plan"] = planJson(ctx, *plan);
    return out;
}

std::optional<std::string> promoCodeOf(const Request& request) {
    auto body = request.jsonBody();
    // A missing body, a non-object, a non-string code, an empty code or one over 64 bytes all give
    // nullopt, so the callers answer the same 400.
    if (!body || !body->is_object() || !(*body)["code"].is_string()) return std::nullopt;
    std::string code = (*body)["code"].get<std::string>();
    if (code.empty() || code.size() > 64) return std::nullopt;
    return code;
}

}  // namespace

void registerPlanEndpoints(Router& router, ApiContext& ctx) {
    router.add("GET", "/api/v1/plans", [&ctx](Request& request) {
        if (!bearerUser(request, ctx)) return unauthorized(request);
        Json list = Json::array();
        for (const auto& plan : ctx.plans.activePlans()) list.push_back(planJson(ctx, plan));
        return Response::json(200, list);
    });

    router.add("GET", "/api/v1/user/plan", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto grant = ctx.plans.latestUserPlan(user->id);
        // Without a grant, userPlan is null and isExpired is false, yet plan still comes from
        // effectivePlan, so the answer always names a plan.
        Json answer{{"userPlan", grant ? userPlanJson(ctx, *grant) : Json()},
                    {"plan", planJson(ctx, ctx.plans.effectivePlan(user->id))},
                    {"isExpired", grant && grant->endDate <= unixNow()}};
        // Remaining days round up and never go below zero: 1.5 days left is 129600 s, and (129600
        // + 86399) / 86400 = 2; a past endDate gives at most 0 before max() applies.
        if (grant) answer["remainingDays"] = std::max<std::int64_t>(0, (grant->endDate - unixNow() + kDay - 1) / kDay);
        return Response::json(200, answer);
    });

    router.add("POST", "/api/v1/user/plan/validate-promo", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto code = promoCodeOf(request);
        if (!code) return Response::error(400, "INVALID_REQUEST", "a promo code is required", request.requestId);
        // An invalid code still answers 200, with valid false and the store's reason when it gives
        // one.
        PromoCheck check = ctx.plans.validate(user->id, *code);
        Json answer{{"valid", check.valid}};
        if (!check.reason.empty()) answer["reason"] = check.reason;
        if (check.valid) {
            answer["promoCode"] = promoJson(ctx, *check.promo);
            if (auto plan = ctx.plans.find(check.promo->planId)) answer["plan"] = planJson(ctx, *plan);
        }
        return Response::json(200, answer);
    });

    router.add("POST", "/api/v1/user/plan/apply-promo", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto code = promoCodeOf(request);
        if (!code) return Response::error(400, "INVALID_REQUEST", "a promo code is required", request.requestId);
        PromoCheck refused;
        // On refusal, apply() leaves the reason in refused, which becomes the message of the 400
        // PROMO_CODE_INVALID.
        auto applied = ctx.plans.apply(user->id, *code, refused);
        if (!applied) return Response::error(400, "PROMO_CODE_INVALID", refused.reason, request.requestId);
        auto plan = ctx.plans.find(applied->promo.planId);
        // plan is null when the promo's plan is gone; daysAdded is the promo's duration, and
        // newEndDate is the grant's end after applying it.
        return Response::json(200, Json{{"success", true},
                                        {"promoCode", applied->promo.code},
                                        {"plan", plan ? planJson(ctx, *plan) : Json()},
                                        {"userPlan", userPlanJson(ctx, applied->userPlan)},
                                        {"isRenewal", applied->renewal},
                                        {"daysAdded", ctx.style.integer(applied->promo.durationDays)},
                                        {"newEndDate", rfc3339(applied->userPlan.endDate)}});
    });
}

}  // namespace tarnwickd
