// Wrong passwords against tarnwickd: after the set number of failures an account, and then the address, are locked,
// and the right password is refused until the lock ends.

#include "support/api_call.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SignInLimits, FailuresLockTheAccountAndThenTheAddressWithTheRightPasswordRefusedToo) {
    testing::TarnwickdOptions options{1, true};
    options.extraArgs = {"--sign-in-failures-per-account", "3", "--sign-in-failures-per-address", "6",
                         "--sign-in-lock-seconds", "600"};
    testing::Tarnwickd service(options);
    const std::string demo = service.ready()["demoUser"]["email"];
    const std::string demoPassword = service.ready()["demoUser"]["password"];
    ASSERT_EQ(testing::postJson(service, "/api/v1/user", R"({"email": "other@example.test", "password": "other secret"})").status,
              201);

    struct Step {
        std::string email;
        std::string password;
        int status;
    };
    const std::vector<Step> steps = {
        {demo, "wrong 1", 401},
        {demo, "wrong 2", 401},
        {demo, demoPassword, 200},  // a success forgets the account's failures...
        {demo, "wrong 3", 401},
        {demo, "wrong 4", 401},
        {demo, "wrong 5", 401},     // ...so these three lock it
        {demo, demoPassword, 429},
        {"DEMO@tarnwick.local", demoPassword, 429},
        {"other@example.test", "other secret", 200},  // five failures from this address so far
        {"nobody@example.test", "guess", 401},        // the sixth locks the address
        {"other@example.test", "other secret", 429},
        {"nobody@example.test", "guess", 429},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.email);
        auto answer = testing::postJson(service, "/api/v1/auth", Json{{"email", step.email}, {"password", step.password}}.dump());
        EXPECT_EQ(answer.status, step.status) << answer.body;
        if (step.status == 429) {
            EXPECT_EQ(answer.code(), "TOO_MANY_SIGN_IN_ATTEMPTS");
            int retryAfter = std::stoi("0" + answer.header("Retry-After"));
            EXPECT_GT(retryAfter, 0);
            EXPECT_LE(retryAfter, 600);
        }
    }
}

}  // namespace
}  // namespace tarnwick
