/*
 * Declares the records that the plan, promo and store-order answers map to, each paired with a
 * mapRecord template that names its JSON keys member by member. A Map type walks these templates,
 * calling text, integer, number, real, flag, raw, record or optionalRecord for each member. A
 * nested record, such as the snapshot inside a user plan or the plan inside a promo code, is
 * reached through record or optionalRecord with the inner type, which leads to that type's own
 * mapRecord. Each struct carries kRecordName, a constant that names the record.
 */
#pragma once
// Records of the plan catalogue, the user's plan, promo codes and store orders.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

struct Plan {
    std::int64_t ID = 0;
    std::string Name;
    std::string Slug;
    std::string Description;
    std::int64_t MaxPorts = 0;
    std::int64_t TotalBandwidth = 0;
    std::int64_t PerConnectionBandwidth = 0;
    std::int64_t MonthlyTrafficLimit = 0;
    double Price = 0;
    std::int64_t DurationDays = 0;
    std::optional<Json> Features;  // passed to the interface as the service sends it
    bool IsActive = false;
    bool IsDefault = false;
    std::int64_t SortOrder = 0;
    std::string CreatedAt;
    std::string UpdatedAt;

    static constexpr std::string_view kRecordName = "Plan";
};
// JSON keys are camelCase while the members are capitalised. Of the texts, only description and
// updatedAt are marked Omit::WhenEmpty.
template <class Map>
void mapRecord(Map& m, Plan& r) {
    m.integer("id", r.ID);
    m.text("name", r.Name);
    m.text("slug", r.Slug);
    m.text("description", r.Description, Omit::WhenEmpty);
    m.integer("maxPorts", r.MaxPorts);
    m.integer("totalBandwidth", r.TotalBandwidth);
    m.integer("perConnectionBandwidth", r.PerConnectionBandwidth);
    m.integer("monthlyTrafficLimit", r.MonthlyTrafficLimit);
    m.real("price", r.Price);
    m.integer("durationDays", r.DurationDays);
    // features goes through raw into an optional Json, so its inner shape is not checked by this
    // mapping.
    m.raw("features", r.Features);
    m.flag("isActive", r.IsActive);
    m.flag("isDefault", r.IsDefault);
    m.integer("sortOrder", r.SortOrder);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt, Omit::WhenEmpty);
}

// The plan's terms as they were granted.
struct PlanSnapshot {
    std::string Name;
    std::string Slug;
    std::int64_t MaxPorts = 0;
    std::int64_t TotalBandwidth = 0;
    std::int64_t PerConnectionBandwidth = 0;
    std::int64_t MonthlyTrafficLimit = 0;
    double Price = 0;
    std::int64_t DurationDays = 0;
    std::optional<Json> Features;

    static constexpr std::string_view kRecordName = "PlanSnapshot";
};
// Maps the same term keys as Plan, but has no id, description, active or default flags, sort order
// or timestamps.
template <class Map>
void mapRecord(Map& m, PlanSnapshot& r) {
    m.text("name", r.Name);
    m.text("slug", r.Slug);
    m.integer("maxPorts", r.MaxPorts);
    m.integer("totalBandwidth", r.TotalBandwidth);
    m.integer("perConnectionBandwidth", r.PerConnectionBandwidth);
    m.integer("monthlyTrafficLimit", r.MonthlyTrafficLimit);
    m.real("price", r.Price);
    m.integer("durationDays", r.DurationDays);
    m.raw("features", r.Features);
}

// A user's grant of a plan. The terms sit in Snapshot, while PlanRecord holds a full Plan when the
// answer carries a "plan" object.
struct UserPlan {
    std::int64_t ID = 0;
    std::int64_t UserID = 0;
    std::int64_t PlanID = 0;
    std::string StartDate;
    std::string EndDate;
    std::string Status;
    PlanSnapshot Snapshot;
    std::string CreatedAt;
    std::string UpdatedAt;
    std::optional<Plan> PlanRecord;

    static constexpr std::string_view kRecordName = "UserPlan";
};
template <class Map>
void mapRecord(Map& m, UserPlan& r) {
    m.integer("id", r.ID);
    m.integer("userId", r.UserID);
    m.integer("planId", r.PlanID);
    m.text("startDate", r.StartDate);
    m.text("endDate", r.EndDate, Omit::WhenEmpty);
    m.text("status", r.Status);
    // snapshot goes through record into a plain member, whereas plan below goes through
    // optionalRecord into an optional.
    m.record("snapshot", r.Snapshot);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt, Omit::WhenEmpty);
    m.optionalRecord("plan", r.PlanRecord);
}

// The answer for the user's plan: an optional grant, an optional plan, an expiry flag and an
// optional day count.
struct GetUserPlanResponse {
    std::optional<UserPlan> UserPlanRecord;
    std::optional<Plan> PlanRecord;
    bool IsExpired = false;
    std::optional<std::int64_t> RemainingDays;

    static constexpr std::string_view kRecordName = "GetUserPlanResponse";
};
template <class Map>
void mapRecord(Map& m, GetUserPlanResponse& r) {
    // Here only userPlan is given Absent::Null; plan on the next line is mapped without it.
    m.optionalRecord("userPlan", r.UserPlanRecord, Absent::Null);
    m.optionalRecord("plan", r.PlanRecord);
    m.flag("isExpired", r.IsExpired);
    // RemainingDays is optional, unlike the plain integers of these records, and is mapped through
    // optionalNumber.
    m.optionalNumber("remainingDays", r.RemainingDays);
}

// A promo code record, with its target plan optionally nested under "plan".
struct PromoCode {
    std::int64_t ID = 0;
    std::int64_t PlanID = 0;
    std::string Code;
    std::optional<Plan> PlanRecord;
    std::int64_t DiscountPercent = 0;
    std::int64_t DiscountAmount = 0;
    std::int64_t DurationDays = 0;
    std::int64_t MaxUses = 0;
    std::int64_t CurrentUses = 0;
    std::string ExpiresAt;
    bool IsActive = false;
    std::string CreatedByID;
    std::optional<Json> Metadata;
    std::string CreatedAt;
    std::string UpdatedAt;

    static constexpr std::string_view kRecordName = "PromoCode";
};
template <class Map>
void mapRecord(Map& m, PromoCode& r) {
    m.integer("id", r.ID);
    m.integer("planId", r.PlanID);
    m.text("code", r.Code);
    m.optionalRecord("plan", r.PlanRecord);
    m.integer("discountPercent", r.DiscountPercent);
    m.integer("discountAmount", r.DiscountAmount);
    m.integer("durationDays", r.DurationDays);
    m.integer("maxUses", r.MaxUses);
    m.integer("currentUses", r.CurrentUses);
    m.text("expiresAt", r.ExpiresAt, Omit::WhenEmpty);
    m.flag("isActive", r.IsActive);
    m.text("createdById", r.CreatedByID, Omit::WhenEmpty);
    // metadata, like the plan features, is kept as raw Json.
    m.raw("metadata", r.Metadata);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt, Omit::WhenEmpty);
}

// A refused code arrives as Valid false with a Reason. Promo and PlanRecord are optional.
struct ValidatePromoCodeResponse {
    bool Valid = false;
    std::string Reason;
    std::optional<PromoCode> Promo;
    std::optional<Plan> PlanRecord;

    static constexpr std::string_view kRecordName = "ValidatePromoCodeResponse";
};
template <class Map>
void mapRecord(Map& m, ValidatePromoCodeResponse& r) {
    m.flag("valid", r.Valid);
    m.text("reason", r.Reason, Omit::WhenEmpty);
    m.optionalRecord("promoCode", r.Promo);
    m.optionalRecord("plan", r.PlanRecord);
}

// PromoCodeText uses the key "promoCode" as a plain text. ValidatePromoCodeResponse uses the same
// key for a nested PromoCode record.
struct ApplyPromoCodeResponse {
    bool Success = false;
    std::string PromoCodeText;
    std::optional<Plan> PlanRecord;
    std::optional<UserPlan> UserPlanRecord;
    bool IsRenewal = false;
    std::int64_t DaysAdded = 0;
    std::string NewEndDate;

    static constexpr std::string_view kRecordName = "ApplyPromoCodeResponse";
};
template <class Map>
void mapRecord(Map& m, ApplyPromoCodeResponse& r) {
    m.flag("success", r.Success);
    m.text("promoCode", r.PromoCodeText);
    // plan and userPlan both take Absent::Null here, as userPlan does in GetUserPlanResponse.
    m.optionalRecord("plan", r.PlanRecord, Absent::Null);
    m.optionalRecord("userPlan", r.UserPlanRecord, Absent::Null);
    m.flag("isRenewal", r.IsRenewal);
    m.integer("daysAdded", r.DaysAdded);
    m.text("newEndDate", r.NewEndDate);
}

// An order of the game store's in-app purchase.
struct SteamOrder {
    std::string OrderID;
    std::string TransactionID;
    std::string PlanSlug;
    std::int64_t ItemID = 0;
    std::int64_t DurationDays = 0;
    std::int64_t Amount = 0;  // smallest currency unit
    std::string Currency;
    std::string UserSession;
    std::string Status;
    std::string SteamURL;
    bool GrantApplied = false;
    bool ReversalApplied = false;
    std::string ReversalAction;

    static constexpr std::string_view kRecordName = "SteamOrder";
};
// The numbers here go through number rather than integer as in the plan records. The texts marked
// Omit::WhenEmpty are transactionId, steamUrl and reversalAction.
template <class Map>
void mapRecord(Map& m, SteamOrder& r) {
    m.text("orderId", r.OrderID);
    m.text("transactionId", r.TransactionID, Omit::WhenEmpty);
    m.text("planSlug", r.PlanSlug);
    m.number("itemId", r.ItemID);
    m.number("durationDays", r.DurationDays);
    m.number("amount", r.Amount);
    m.text("currency", r.Currency);
    m.text("userSession", r.UserSession);
    m.text("status", r.Status);
    m.text("steamUrl", r.SteamURL, Omit::WhenEmpty);
    m.flag("grantApplied", r.GrantApplied);
    m.flag("reversalApplied", r.ReversalApplied);
    m.text("reversalAction", r.ReversalAction, Omit::WhenEmpty);
}

}  // namespace tarnwick
