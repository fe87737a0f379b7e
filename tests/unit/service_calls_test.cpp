// The relay, session and plan calls against a scripted HTTP client: what goes on the wire and how answers decode.

#include "api/plan_api.h"
#include "api/relay_api.h"
#include "api/session_api.h"
#include "support/fake_http_client.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr const char* kBase = "https://api.test";

// The fake client answers only URLs given a scripted response and records every request. This lets
// the tests check the exact URL and body that each call sends.
class ServiceCallsTest : public ::testing::Test {
protected:
    std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
    AuthService api{kBase, http};

    // Parses the body of the most recent request, for checks that ignore key order.
    Json lastBody() const { return Json::parse(http->requests().back().body); }
    std::string url(const std::string& path) const { return kBase + path; }
};

// Query parameters are sorted by name (limit before status) and their values percent-encoded ("&"
// to %26, "=" to %3D). Without parameters, no "?" is added. Responses are keyed by exact URL, so
// any other spelling would go unanswered.
TEST_F(ServiceCallsTest, QueryStringsAreSortedEncodedAndAbsentWhenEmpty) {
    http->respond(url("/api/v1/sessions"), 200, R"({"data":{"sessions":[]}})");
    ASSERT_TRUE(GetSessions(api, "t", {}));
    http->respond(url("/api/v1/sessions?limit=5&status=a%26b%3Dc"), 200, R"({"data":{}})");
    auto listed = GetSessions(api, "t", {{"status", "a&b=c"}, {"limit", "5"}});
    ASSERT_TRUE(listed) << listed.errorText();
    EXPECT_EQ(http->requestedURLs(),
              (std::vector<std::string>{url("/api/v1/sessions"), url("/api/v1/sessions?limit=5&status=a%26b%3Dc")}));
}

// An id is percent-encoded into one path segment (":" to %3A). Empty ids, "." or "..", and
// anything holding "/" are refused before any request is made, as the single recorded request
// shows.
TEST_F(ServiceCallsTest, IdsFromOutsideAreOnePathSegment) {
    http->respond(url("/api/v1/sessions/sess%3A1"), 200, R"({"data":{"sessionId":"sess:1"}})");
    EXPECT_EQ(GetSessionByID(api, "t", "sess:1")->SessionID, "sess:1");
    for (std::string bad : {"", ".", "..", "a/b", "../stats"}) {
        EXPECT_TRUE(GetSessionByID(api, "t", bad).errorText().starts_with("invalid id ")) << bad;
        EXPECT_TRUE(GetProxyStats(api, "t", bad).errorText().starts_with("invalid id ")) << bad;
    }
    EXPECT_EQ(http->requests().size(), 1u);
}

// The count "2", sent as a string, decodes to 2. A missing sessions list decodes as empty.
TEST_F(ServiceCallsTest, WrappedAnswersAndTheirMissingParts) {
    http->respond(url("/api/v1/sessions/active"), 200, R"({"data":{"count":"2"}})");
    auto active = GetActiveSessions(api, "t");
    ASSERT_TRUE(active) << active.errorText();
    EXPECT_TRUE(active->Sessions.empty());
    EXPECT_EQ(active->Count, 2);

    http->respond(url("/api/v1/sessions/stats"), 200, R"({"total":{"total_sessions":3}})");
    auto stats = GetSessionStats(api, "t", {});
    ASSERT_TRUE(stats);
    // The body lacks the "data" wrapper, so an empty record comes back rather than an error.
    EXPECT_EQ(stats->Total.TotalSessions, 0);  // no "data": an empty record

    // The relay's session listing is not wrapped: a wrapped body has no sessions at its top.
    http->respond(url("/api/v1/proxies/relay-1/sessions"), 200, R"({"data":{"sessions":[{"id":1}]}})");
    EXPECT_TRUE(GetProxySessions(api, "t", "relay-1", {})->Sessions.empty());
}

// Catalogue ports may arrive as numbers or numeric strings. connectedClients must be a number, and
// a string there fails with a message naming the field.
TEST_F(ServiceCallsTest, CatalogueIntegersAsNumbersOrStringsButLoadOnlyAsNumber) {
    http->respond(url("/list"), 200,
                  R"([{"proxyId":"r1","port":"7000","pingPort":7001,"connectedClients":3,"status":"online"}])");
    auto relays = GetProxies(api, "t", kBase, "/list");
    ASSERT_TRUE(relays) << relays.errorText();
    EXPECT_EQ((*relays)[0].Port, 7000);
    EXPECT_EQ((*relays)[0].PingPort, 7001);
    EXPECT_EQ((*relays)[0].ConnectedClients, 3);

    http->respond(url("/list"), 200, R"([{"proxyId":"r1","port":7000,"connectedClients":"3"}])");
    EXPECT_TRUE(GetProxies(api, "t", kBase, "/list").errorText().starts_with("failed to decode response: field \"connectedClients\""));
    http->respond(url("/list"), 503, "busy");
    // A non-200 status becomes an error holding both the status and the response body.
    EXPECT_EQ(GetProxies(api, "t", kBase, "/list").errorText(), "failed to get proxies with status 503: busy");
    EXPECT_EQ(GetProxies(api, "", kBase, "/list").errorText(), "not authenticated");
}

TEST_F(ServiceCallsTest, RequestBodiesKeepTheirShape) {
    http->respond(url("/api/v1/tokens/find-available-ports"), 200, R"({"ports":[{"protocol":"tcp","port":"20001"}]})");
    // A std::nullopt excludePorts is still sent, as null, and the body keeps the request's field
    // order.
    auto found = FindAvailablePorts(api, "t", {"relay-1", {"tcp"}, 1, std::nullopt, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Ports[0].Port, 20001);
    EXPECT_EQ(http->requests().back().body,
              R"({"proxyId":"relay-1","protocols":["tcp"],"count":1,"excludePorts":null,"random":true})");
    ASSERT_TRUE(FindAvailablePorts(api, "t", {"relay-1", {"udp"}, 1, std::map<std::string, std::vector<int>>{{"udp", {9}}}, false}));
    EXPECT_EQ(lastBody()["excludePorts"], Json::parse(R"({"udp":[9]})"));

    http->respond(url("/api/v1/sessions/ping"), 200, R"({"success":true})");
    // In the ping body, a std::nullopt ping_ms and the empty fifth field are left out rather than
    // sent.
    ASSERT_TRUE(CreateSessionPing(api, "t", {"sess-1", std::nullopt, false, "timeout", "", "tray_monitor"}));
    EXPECT_EQ(http->requests().back().body, R"({"session_id":"sess-1","reachable":false,"error":"timeout","source":"tray_monitor"})");
    ASSERT_TRUE(CreateSessionPing(api, "t", {"sess-1", 0, true}));
    // A ping of 0 is still sent: only std::nullopt drops the field, not a zero value. The empty
    // error is omitted.
    EXPECT_EQ(http->requests().back().body, R"({"session_id":"sess-1","ping_ms":0,"reachable":true})");
}

TEST_F(ServiceCallsTest, PlansPassFeaturesThroughAndPromoCodesStayOutOfTheLog) {
    // Features are arbitrary JSON, passed through unchanged and encoded back byte for byte.
    http->respond(url("/api/v1/plans"), 200, R"([{"id":"2","slug":"pro","price":4.99,"features":{"x":[1,{"y":null}]}}])");
    auto plans = GetPlans(api, "t");
    ASSERT_TRUE(plans);
    EXPECT_EQ(encodeRecord((*plans)[0])["features"].dump(), R"({"x":[1,{"y":null}]})");

    http->respond(url("/api/v1/user/plan"), 404, "no plan here");
    EXPECT_EQ(GetUserPlan(api, "t").errorText(), "failed to get user plan with status 404: no plan here");

    // Captures log output from here to the end of the test.
    testing::LogCapture log;
    http->respond(url("/api/v1/user/plan/validate-promo"), 200, R"({"valid":false,"reason":"Promo code not found"})");
    auto check = ValidatePromoCode(api, "t", "SECRET-CODE-1");
    ASSERT_TRUE(check) << check.errorText();
    EXPECT_FALSE(check->Valid);
    EXPECT_EQ(check->Reason, "Promo code not found");
    // "30" as a string decodes to 30. A "success" of "yes" is no boolean, so decoding fails.
    http->respond(url("/api/v1/user/plan/apply-promo"), 200, R"({"success":true,"promoCode":"SECRET-CODE-1","daysAdded":"30"})");
    EXPECT_EQ(ApplyPromoCode(api, "t", "SECRET-CODE-1")->DaysAdded, 30);
    http->respond(url("/api/v1/user/plan/apply-promo"), 200, R"({"promoCode":"SECRET-CODE-1","success":"yes"})");
    EXPECT_TRUE(ApplyPromoCode(api, "t", "SECRET-CODE-1").errorText().starts_with("failed to decode response: "));
    EXPECT_EQ(ValidatePromoCode(api, "", "SECRET-CODE-1").errorText(), "not authenticated");
    EXPECT_NE(log.joined().find("[API] ValidatePromoCode received status: 200"), std::string::npos);
    // The status line is logged, but the promo code never appears anywhere in the log.
    EXPECT_EQ(log.joined().find("SECRET-CODE-1"), std::string::npos) << log.joined();
}

}  // namespace
}  // namespace tarnwick
