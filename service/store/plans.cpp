/*
 * Reads and writes plan, user-plan and promo-code rows through the shared Database, turning each
 * SELECT row into a record by column position. Each column list and its row reader must stay in
 * step, because readers take columns by index in the order the list names them. A user's limits
 * come from their newest active grant while it lasts, else from the default plan. Promo codes are
 * checked and redeemed inside one transaction, so the checks, the grant change, the use count and
 * the redemption row are kept or rolled back together.
 */
#include "store/plans.h"

#include "store/tokens.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tarnwickd {

namespace {

// Seconds in a day, used to turn duration_days into an end_date offset.
constexpr std::int64_t kDay = 24 * 3600;

// Holds the select list and the FROM clause; callers prefix "SELECT " and append their WHERE, so
// index 0 is id and index 14 is created_at in planFromRow.
constexpr const char* kPlanColumns =
    "id, slug, name, description, max_ports, total_bandwidth, per_connection_bandwidth, monthly_traffic_limit, "
    "price, duration_days, features, is_active, is_default, sort_order, created_at FROM plans";

PlanRecord planFromRow(const DbRow& row) {
    PlanRecord plan;
    plan.id = row.integer(0);
    plan.slug = row.text(1);
    plan.name = row.text(2);
    plan.description = row.text(3);
    plan.maxPorts = row.integer(4);
    plan.totalBandwidth = row.integer(5);
    plan.perConnectionBandwidth = row.integer(6);
    plan.monthlyTrafficLimit = row.integer(7);
    const auto& price = row.columns.at(8);
    // The price may come back as a double or as an integer, and both are read as a double.
    plan.price = std::holds_alternative<double>(price) ? std::get<double>(price) : static_cast<double>(row.integer(8));
    plan.durationDays = row.integer(9);
    plan.features = row.text(10);
    plan.isActive = row.integer(11) != 0;
    plan.isDefault = row.integer(12) != 0;
    plan.sortOrder = row.integer(13);
    plan.createdAt = row.integer(14);
    return plan;
}

constexpr const char* kUserPlanColumns =
    "id, user_id, plan_id, start_date, end_date, status, snapshot, created_at, updated_at FROM user_plans";

UserPlanRecord userPlanFromRow(const DbRow& row) {
    UserPlanRecord grant;
    grant.id = row.integer(0);
    grant.userId = row.integer(1);
    grant.planId = row.integer(2);
    grant.startDate = row.integer(3);
    grant.endDate = row.integer(4);
    grant.status = row.text(5);
    grant.snapshot = row.text(6);
    grant.createdAt = row.integer(7);
    // updated_at stays null until a grant is extended or replaced, and the optional then stays
    // empty.
    if (!row.isNull(8)) grant.updatedAt = row.integer(8);
    return grant;
}

constexpr const char* kPromoColumns =
    "id, code, plan_id, duration_days, max_uses, current_uses, expires_at, is_active, metadata, created_at "
    "FROM promo_codes";

PromoRecord promoFromRow(const DbRow& row) {
    PromoRecord promo;
    promo.id = row.integer(0);
    promo.code = row.text(1);
    promo.planId = row.integer(2);
    promo.durationDays = row.integer(3);
    promo.maxUses = row.integer(4);
    promo.currentUses = row.integer(5);
    // A null expires_at means the code never expires.
    if (!row.isNull(6)) promo.expiresAt = row.integer(6);
    promo.isActive = row.integer(7) != 0;
    promo.metadata = row.text(8);
    promo.createdAt = row.integer(9);
    return promo;
}

// Copies the plan's terms into the grant, so later edits to the plan row leave the grant's record
// as it was. features is parsed so it nests as JSON rather than as a quoted string.
std::string snapshotOf(const PlanRecord& plan) {
    return nlohmann::json{{"name", plan.name},
                          {"slug", plan.slug},
                          {"maxPorts", plan.maxPorts},
                          {"totalBandwidth", plan.totalBandwidth},
                          {"perConnectionBandwidth", plan.perConnectionBandwidth},
                          {"monthlyTrafficLimit", plan.monthlyTrafficLimit},
                          {"price", plan.price},
                          {"durationDays", plan.durationDays},
                          {"features", nlohmann::json::parse(plan.features, nullptr, false)}}
        .dump();
}

}  // namespace

std::vector<PlanRecord> PlanStore::activePlans() {
    std::vector<PlanRecord> plans;
    for (const auto& row : db_.query(std::string("SELECT ") + kPlanColumns + " WHERE is_active = 1 ORDER BY sort_order")) {
        plans.push_back(planFromRow(row));
    }
    return plans;
}

std::optional<PlanRecord> PlanStore::find(std::int64_t id) {
    auto rows = db_.query(std::string("SELECT ") + kPlanColumns + " WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return planFromRow(rows.front());
}

std::optional<PlanRecord> PlanStore::findBySlug(const std::string& slug) {
    auto rows = db_.query(std::string("SELECT ") + kPlanColumns + " WHERE slug = ?", {slug});
    if (rows.empty()) return std::nullopt;
    return planFromRow(rows.front());
}

PlanRecord PlanStore::defaultPlan() {
    // Several rows may be flagged default; the lowest sort_order wins, and having none throws.
    auto rows = db_.query(std::string("SELECT ") + kPlanColumns + " WHERE is_default = 1 ORDER BY sort_order LIMIT 1");
    if (rows.empty()) throw std::runtime_error("no default plan");
    return planFromRow(rows.front());
}

std::optional<UserPlanRecord> PlanStore::latestUserPlan(std::int64_t userId) {
    // Only 'active' rows are considered, and the one ending last wins. Rows marked 'replaced' are
    // never returned, but an active row past its end_date still is.
    auto rows = db_.query(std::string("SELECT ") + kUserPlanColumns +
                              " WHERE user_id = ? AND status = 'active' ORDER BY end_date DESC LIMIT 1",
                          {userId});
    if (rows.empty()) return std::nullopt;
    return userPlanFromRow(rows.front());
}

PlanRecord PlanStore::effectivePlan(std::int64_t userId) {
    // An active grant that has reached its end_date, or whose plan row is gone, falls back to the
    // default plan.
    if (auto grant = latestUserPlan(userId); grant && grant->endDate > unixNow()) {
        if (auto plan = find(grant->planId)) return *plan;
    }
    return defaultPlan();
}

void PlanStore::definePromo(const std::string& code, const std::string& slug, std::int64_t days,
                            std::int64_t maxUses) {
    auto plan = findBySlug(slug);
    if (!plan) throw std::invalid_argument("no plan " + slug);
    // On conflict the existing row and id are kept, so current_uses, expires_at and past
    // redemptions survive while is_active goes back to 1. The code column is NOCASE in the schema,
    // so codes that differ only in case conflict.
    db_.execute(
        "INSERT INTO promo_codes (code, plan_id, duration_days, max_uses, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(code) DO UPDATE SET plan_id = excluded.plan_id, duration_days = excluded.duration_days, "
        "max_uses = excluded.max_uses, is_active = 1",
        {code, plan->id, days, maxUses, unixNow()});
}

PromoCheck PlanStore::validate(std::int64_t userId, const std::string& code) {
    // Runs the checks in a transaction so they see one consistent state; apply calls
    // validateLocked inside its own transaction.
    return db_.transaction([&] { return validateLocked(userId, code); });
}

// Checks run in order and the first failure is reported: missing, inactive, expired, used up,
// already redeemed by this user. A maxUses of 0 means no limit. Example: maxUses 5 with
// currentUses 5 is refused as used up.
PromoCheck PlanStore::validateLocked(std::int64_t userId, const std::string& code) {
    auto rows = db_.query(std::string("SELECT ") + kPromoColumns + " WHERE code = ?", {code});
    if (rows.empty()) return {false, "Promo code not found", std::nullopt};
    PromoRecord promo = promoFromRow(rows.front());
    if (!promo.isActive) return {false, "Promo code is no longer active", promo};
    if (promo.expiresAt && *promo.expiresAt <= unixNow()) return {false, "Promo code has expired", promo};
    if (promo.maxUses > 0 && promo.currentUses >= promo.maxUses) return {false, "Promo code has been used up", promo};
    if (!db_.query("SELECT 1 FROM promo_redemptions WHERE promo_id = ? AND user_id = ?", {promo.id, userId}).empty()) {
        return {false, "You have already used this promo code", promo};
    }
    return {true, "", promo};
}

std::optional<PromoApplied> PlanStore::apply(std::int64_t userId, const std::string& code, PromoCheck& refused) {
    // The queries inside re-enter the Database's recursive lock, so they run within this
    // transaction.
    return db_.transaction([&]() -> std::optional<PromoApplied> {
        PromoCheck check = validateLocked(userId, code);
        if (!check.valid) {
            refused = check;
            return std::nullopt;
        }
        PromoRecord promo = *check.promo;
        auto plan = find(promo.planId);
        // Throwing here rolls the transaction back instead of returning a refusal.
        if (!plan) throw std::runtime_error("promo code names a missing plan");
        std::int64_t now = unixNow();
        std::int64_t added = promo.durationDays * kDay;
        PromoApplied applied{promo, {}, false};
        auto current = latestUserPlan(userId);
        // For the same plan while it still runs, end_date is pushed out. Example: a grant ending
        // in 3 days plus a 30-day code ends in 33 days, and start_date stays as it was.
        if (current && current->endDate > now && current->planId == promo.planId) {
            db_.execute("UPDATE user_plans SET end_date = end_date + ?, updated_at = ? WHERE id = ?",
                        {added, now, current->id});
            applied.renewal = true;
        } else {
            // Any other case, including a lapsed grant of the same plan or a live grant of another
            // plan, marks the current row 'replaced' and starts a new grant now, so time left on
            // another plan is not carried over.
            if (current) {
                db_.execute("UPDATE user_plans SET status = 'replaced', updated_at = ? WHERE id = ?", {now, current->id});
            }
            db_.execute(
                "INSERT INTO user_plans (user_id, plan_id, start_date, end_date, status, snapshot, created_at) "
                "VALUES (?, ?, ?, ?, 'active', ?, ?)",
                {userId, plan->id, now, now + added, snapshotOf(*plan), now});
        }
        // The use count and the redemption row are written together; the primary key on promo and
        // user backs up the already-used check.
        db_.execute("UPDATE promo_codes SET current_uses = current_uses + 1 WHERE id = ?", {promo.id});
        db_.execute("INSERT INTO promo_redemptions (promo_id, user_id, redeemed_at) VALUES (?, ?, ?)",
                    {promo.id, userId, now});
        // Brings the returned copy in line with the row without reading it again.
        applied.promo.currentUses += 1;
        // Re-reads the grant so the result carries the new end_date or the new row's id.
        applied.userPlan = *latestUserPlan(userId);
        return applied;
    });
}

}  // namespace tarnwickd
