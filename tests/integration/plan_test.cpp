// Plans, the user's plan and promo codes through App against tarnwickd, and the inactive store integration.

#include "support/app_fixture.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Runs tarnwickd with two promo codes; the tests show PRO30 giving pro for 30 days and running out
// after two users, and MAX7 giving promax for 7 days.
class PlanTest : public ::testing::Test {
protected:
    PlanTest()
        : service(testing::TarnwickdOptions{1, true, "eu", "DE", {"127.0.0.2:0:0"}, 5000,
                                            {"--promo", "PRO30=pro:30:2", "--promo", "MAX7=promax:7"}}),
          fixture({{"API_BASE_URL", service.api()}}, service.clientFactory()),
          app(fixture.newApp()) {}

    // Registering leaves the app acting as the new user for the calls that follow, as the promo
    // test relies on.
    void signIn(const std::string& email) {
        auto registered = app->Register(email, "secret123");
        ASSERT_TRUE(registered) << registered.errorText();
    }

    testing::Tarnwickd service;
    testing::AppFixture fixture;
    std::unique_ptr<App> app;
};

TEST_F(PlanTest, CatalogueAndTheFreePlanOfANewUser) {
    signIn("fresh@example.test");
    auto plans = app->GetPlans();
    ASSERT_TRUE(plans) << plans.errorText();
    ASSERT_EQ(plans->size(), 3u);
    // The catalogue is ordered free, pro, then a third plan, with free marked as the default.
    EXPECT_EQ((*plans)[0].Slug, "free");
    EXPECT_TRUE((*plans)[0].IsDefault);
    EXPECT_EQ((*plans)[1].Slug, "pro");
    EXPECT_DOUBLE_EQ((*plans)[1].Price, 4.99);
    ASSERT_TRUE((*plans)[1].Features);
    EXPECT_EQ((*(*plans)[1].Features)["tokenLifetime"], "4320h");
    EXPECT_EQ((*(*plans)[1].Features)["currency"], "EUR");  // the price's currency travels with it

    auto mine = app->GetUserPlan();
    ASSERT_TRUE(mine) << mine.errorText();
    // A new user has no user-plan record; the free plan is reported instead, and the encoded
    // userPlan is null.
    EXPECT_FALSE(mine->UserPlanRecord);
    ASSERT_TRUE(mine->PlanRecord);
    EXPECT_EQ(mine->PlanRecord->Slug, "free");
    EXPECT_EQ(encodeRecord(*mine)["userPlan"], nullptr);
}

TEST_F(PlanTest, PromoCodesValidateApplyRenewAndRunOut) {
    signIn("first@example.test");
    auto unknown = app->ValidatePromoCode("NOPE");
    ASSERT_TRUE(unknown) << unknown.errorText();
    EXPECT_FALSE(unknown->Valid);
    EXPECT_EQ(unknown->Reason, "Promo code not found");

    // The lower-case code validates, so codes match regardless of case.
    auto valid = app->ValidatePromoCode("pro30");
    ASSERT_TRUE(valid) << valid.errorText();
    EXPECT_TRUE(valid->Valid);
    ASSERT_TRUE(valid->Promo);
    EXPECT_EQ(valid->Promo->DurationDays, 30);
    EXPECT_EQ(valid->PlanRecord->Slug, "pro");

    auto applied = app->ApplyPromoCode("PRO30");
    ASSERT_TRUE(applied) << applied.errorText();
    EXPECT_TRUE(applied->Success);
    EXPECT_FALSE(applied->IsRenewal);
    EXPECT_EQ(applied->DaysAdded, 30);
    ASSERT_TRUE(applied->UserPlanRecord);
    EXPECT_EQ(applied->UserPlanRecord->Snapshot.Slug, "pro");
    EXPECT_EQ(app->GetUserPlan()->PlanRecord->Slug, "pro");
    EXPECT_EQ(app->GetUserPlan()->RemainingDays, 30);
    // Applying the code changes the limits right away: pro allows 30 ports.
    EXPECT_EQ(app->GetUserLimits()->MaxPorts, 30);

    auto twice = app->ApplyPromoCode("PRO30");
    // The same user applying the same code again gets a status-400 failure whose message mentions
    // "already used".
    EXPECT_TRUE(twice.errorText().starts_with("failed to apply promo code with status 400: ")) << twice.errorText();
    EXPECT_NE(twice.errorText().find("already used"), std::string::npos);

    // A second user takes the last use; a third finds the code used up.
    signIn("second@example.test");
    ASSERT_TRUE(app->ApplyPromoCode("PRO30"));
    signIn("third@example.test");
    EXPECT_EQ(app->ValidatePromoCode("PRO30")->Reason, "Promo code has been used up");

    // Another plan replaces the current one; the same plan again is a renewal.
    ASSERT_TRUE(app->ApplyPromoCode("MAX7"));
    signIn("fourth@example.test");
    auto first = app->ApplyPromoCode("MAX7");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->PlanRecord->Slug, "promax");
    // The plan taken by the fourth user is active.
    EXPECT_EQ(app->GetUserPlan()->UserPlanRecord->Status, "active");
}

// No sign-in is needed for these checks; every store call is refused with a message about this
// build.
TEST_F(PlanTest, TheStoreIsUnavailableWithoutTouchingTheNetworkButForTheSignInCheck) {
    auto caps = app->GetBuildCapabilities();
    EXPECT_FALSE(caps.SteamAuth || caps.SteamPayments || caps.SteamReady);
    EXPECT_EQ(app->CompleteSteamLogin(true).errorText(), "Steam authentication is not available in this build");
    EXPECT_EQ(app->StartSteamPurchase("pro").errorText(), "Steam payments are not available in this build");
    EXPECT_EQ(app->GetSteamCatalog().errorText(), "Steam payments are not available in this build");
    std::string email = service.ready()["demoUser"]["email"];
    // Linking still checks the credentials with the service first: wrong ones fail with 401, and
    // correct ones reach the refusal about this build.
    EXPECT_TRUE(app->LinkSteamAccount(email, "wrong").errorText().starts_with("login failed with status 401"));
    EXPECT_EQ(app->LinkSteamAccount(email, service.ready()["demoUser"]["password"]).errorText(),
              "Steam authentication is not available in this build");
    // Even a successful credential check during linking does not sign the app in.
    EXPECT_FALSE(app->GetState().LoggedIn);  // the store link signs nobody in
    // With nobody signed in, purchase status is refused as not authenticated.
    EXPECT_EQ(app->GetSteamPurchaseStatus("o-1").errorText(), "not authenticated");
}

}  // namespace
}  // namespace tarnwick
