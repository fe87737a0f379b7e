#pragma once
// Plans, the plan each user holds, and promo codes that grant plans.

#include "store/database.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwickd {

struct PlanRecord {
    std::int64_t id = 0;
    std::string slug;
    std::string name;
    std::string description;
    std::int64_t maxPorts = 0;
    std::int64_t totalBandwidth = 0;
    std::int64_t perConnectionBandwidth = 0;
    std::int64_t monthlyTrafficLimit = 0;
    double price = 0;
    std::int64_t durationDays = 0;
    std::string features;  // JSON text
    bool isActive = false;
    bool isDefault = false;
    std::int64_t sortOrder = 0;
    std::int64_t createdAt = 0;
};

struct UserPlanRecord {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::int64_t planId = 0;
    std::int64_t startDate = 0;
    std::int64_t endDate = 0;
    std::string status;
    std::string snapshot;  // JSON text: the plan's terms when granted
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> updatedAt;
};

struct PromoRecord {
    std::int64_t id = 0;
    std::string code;
    std::int64_t planId = 0;
    std::int64_t durationDays = 0;
    std::int64_t maxUses = 0;
    std::int64_t currentUses = 0;
    std::optional<std::int64_t> expiresAt;
    bool isActive = false;
    std::string metadata;
    std::int64_t createdAt = 0;
};

struct PromoCheck {
    bool valid = false;
    std::string reason;  // why not, for the user
    std::optional<PromoRecord> promo;
};

struct PromoApplied {
    PromoRecord promo;
    UserPlanRecord userPlan;
    bool renewal = false;
};

class PlanStore {
public:
    explicit PlanStore(Database& db) : db_(db) {}

    std::vector<PlanRecord> activePlans();
    std::optional<PlanRecord> find(std::int64_t id);
    std::optional<PlanRecord> findBySlug(const std::string& slug);
    PlanRecord defaultPlan();

    // The user's latest plan grant, expired or not.
    std::optional<UserPlanRecord> latestUserPlan(std::int64_t userId);
    // The plan whose limits apply now: the user's unexpired grant, else the default plan.
    PlanRecord effectivePlan(std::int64_t userId);

    // Creates or replaces a promo code granting `slug` for `days`.
    void definePromo(const std::string& code, const std::string& slug, std::int64_t days, std::int64_t maxUses);
    PromoCheck validate(std::int64_t userId, const std::string& code);
    // The grant, or the check that refused it.
    std::optional<PromoApplied> apply(std::int64_t userId, const std::string& code, PromoCheck& refused);

private:
    PromoCheck validateLocked(std::int64_t userId, const std::string& code);
    Database& db_;
};

}  // namespace tarnwickd
