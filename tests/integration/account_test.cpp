// Sign-in, registration and access tokens through App against tarnwickd.

#include "core/records/tolerant_json.h"
#include "core/curl_http_client.h"
#include "support/app_fixture.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The members are built in declaration order. service must come before fixture, which takes its
// API address and client factory, and fixture must come before app, which it creates.
class AccountTest : public ::testing::Test {
protected:
    AccountTest()
        : service(testing::TarnwickdOptions{1, true}),
          fixture({{"API_BASE_URL", service.api()}}, service.clientFactory()),
          app(fixture.newApp()) {}

    std::string demoEmail() const { return service.ready()["demoUser"]["email"].get<std::string>(); }
    std::string demoPassword() const { return service.ready()["demoUser"]["password"].get<std::string>(); }

    testing::Tarnwickd service;
    testing::AppFixture fixture;
    std::unique_ptr<App> app;
};

// A refused login must leave nothing behind, neither in memory nor as an auth file in the
// fixture's storage.
TEST_F(AccountTest, SignInStoresTheStateAndARestartRestoresIt) {
    auto wrong = app->Login(demoEmail(), "not the password");
    EXPECT_TRUE(wrong.errorText().starts_with("login failed with status 401: ")) << wrong.errorText();
    EXPECT_FALSE(app->GetState().LoggedIn);
    EXPECT_FALSE(std::filesystem::exists(fixture.storage->authPath()));

    auto login = app->Login(demoEmail(), demoPassword());
    ASSERT_TRUE(login) << login.errorText();
    EXPECT_GT(login->user.ID, 0);
    EXPECT_EQ(app->GetState().Email, demoEmail());

    // A second App over the same fixture reads the auth file the first one wrote, as a restart
    // would.
    auto restarted = fixture.newApp();
    EXPECT_TRUE(restarted->state().LoadAuth());
    EXPECT_EQ(restarted->GetState().AccessToken, login->AccessToken);

    restarted->Logout();
    EXPECT_FALSE(restarted->GetState().LoggedIn);
    // After Logout no token is left, so token calls fail with this text instead of reaching the
    // service.
    EXPECT_EQ(restarted->GetTokens().errorText(), "not authenticated");
}

TEST_F(AccountTest, RegistrationSignsInAndRefusesATakenAddress) {
    auto registered = app->Register("new.player@example.test", "secret123");
    ASSERT_TRUE(registered) << registered.errorText();
    EXPECT_EQ(app->GetState().Email, "new.player@example.test");
    // The second registration of the same address gets 409. The service's error code is carried
    // inside the error text.
    auto taken = app->Register("new.player@example.test", "secret123");
    EXPECT_TRUE(taken.errorText().starts_with("registration failed with status 409: ")) << taken.errorText();
    EXPECT_NE(taken.errorText().find("EMAIL_ALREADY_EXISTS"), std::string::npos);
}

TEST_F(AccountTest, TokensAreCreatedListedAndDeleted) {
    ASSERT_TRUE(app->Login(demoEmail(), demoPassword()));
    // Port 0 asks the service to choose the port. The check that Ports[0].Port is above zero
    // confirms that one was assigned.
    auto created = app->CreateToken("relay-1", {PortSpec{"tcp", 0, ""}, PortSpec{"udp", 0, ""}}, 2, "24h");
    ASSERT_TRUE(created) << created.errorText();
    EXPECT_EQ(created->ProxyID, "relay-1");
    ASSERT_EQ(created->Ports.size(), 2u);
    EXPECT_GT(created->Ports[0].Port, 0);
    EXPECT_TRUE(created->IsActive);

    // Asking again for the exact port just reserved is refused. The error text carries the code
    // and the request id.
    auto again = app->CreateToken("relay-1", {created->Ports[0]}, 1, "24h");
    EXPECT_TRUE(again.errorText().starts_with("port already reserved [PORT_IN_USE, request ")) << again.errorText();
    EXPECT_TRUE(app->CreateToken("relay-9", {PortSpec{"tcp", 0, ""}}, 1, "24h").errorText().starts_with("selected proxy not found [PROXY_NOT_FOUND"));
    // The free plan's ten ports count over every token of the user.
    std::vector<PortSpec> many(9, PortSpec{"tcp", 0, ""});
    // The first token already holds two ports, so nine more would make eleven, one over the plan's
    // ten. The check starts with the plan limit's text and code.
    EXPECT_TRUE(app->CreateToken("relay-1", many, 9, "24h").errorText().starts_with("your plan allows 10 ports in all [PORT_LIMIT_EXCEEDED"));

    auto tokens = app->GetTokens();
    ASSERT_TRUE(tokens);
    auto found = std::find_if(tokens->begin(), tokens->end(), [&](const Token& t) { return t.ID == created->ID; });
    ASSERT_NE(found, tokens->end());
    EXPECT_EQ(found->TokenValue, created->TokenValue);

    ASSERT_TRUE(app->DeleteToken(created->ID));
    // The token is gone after the first delete, so the second delete of the same id gets 404.
    EXPECT_TRUE(app->DeleteToken(created->ID).errorText().starts_with("failed to delete token with status 404: "));
}

TEST_F(AccountTest, APortKeepsTheLocalAddressItWasMeantFor) {
    ASSERT_TRUE(app->Login(demoEmail(), demoPassword()));
    // The ClientAddress sent at creation must come back unchanged when the token list is read.
    auto created = app->CreateToken("relay-1", {PortSpec{"udp", 0, "127.0.0.1:34197"}}, 1, "168h");
    ASSERT_TRUE(created) << created.errorText();
    auto tokens = app->GetTokens();
    ASSERT_TRUE(tokens) << tokens.errorText();
    auto found = std::find_if(tokens->begin(), tokens->end(), [&](const Token& t) { return t.ID == created->ID; });
    ASSERT_NE(found, tokens->end());
    ASSERT_EQ(found->Ports.size(), 1u);
    EXPECT_EQ(found->Ports[0].ClientAddress, "127.0.0.1:34197");
    // Each address is refused with INVALID_PORTS: one without a port, one with port 0, one with a
    // blank in the host, and one with a port above 65535.
    for (const char* address : {"127.0.0.1", "host:0", "a b:80", "127.0.0.1:99999"}) {
        EXPECT_TRUE(app->CreateToken("relay-1", {PortSpec{"tcp", 0, address}}, 1, "24h").errorText().find("INVALID_PORTS") !=
                    std::string::npos)
            << address;
    }
}

TEST_F(AccountTest, AnApiCertificateThatDoesNotVerifyFailsTheCall) {
    // This fixture makes its HTTP client from the options alone instead of
    // service.clientFactory(). The service's certificate then does not verify, and the call must
    // fail before any state changes.
    testing::AppFixture untrusting({{"API_BASE_URL", service.api()}},
                                   [](const HttpClientOptions& options) { return makeCurlHttpClient(options); });
    auto app = untrusting.newApp();
    auto login = app->Login(demoEmail(), demoPassword());
    EXPECT_TRUE(login.errorText().starts_with("request failed: SERVICE_UNREACHABLE: POST ")) << login.errorText();
    EXPECT_FALSE(app->GetState().LoggedIn);
}

TEST_F(AccountTest, ABearerTheServiceDidNotSignIsRefused) {
    // A bearer is placed into the state without any login. The service must refuse it with 401
    // even though the app believes it is signed in.
    app->state().SetAuth("a.b.c", "", User{1, "x@y.test"});
    EXPECT_TRUE(app->GetTokens().errorText().starts_with("failed to get tokens with status 401: "));
}

}  // namespace
}  // namespace tarnwick
