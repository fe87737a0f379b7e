// What tarnwickd makes of requests a client got wrong: wrongly typed fields, repeated ports, over-long text and
// bodies, and bearer headers in any spelling of the scheme.

#include "support/api_call.h"
#include "support/tarnwickd.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

// accessToken is initialised from service, so service must stay declared first.
class ApiInputTest : public ::testing::Test {
protected:
    ApiInputTest() : service(testing::TarnwickdOptions{1, true}), accessToken(testing::demoAccessToken(service)) {}

    testing::Tarnwickd service;
    std::string accessToken;
};

// One request to refuse: the path, the raw JSON body, and the error code expected in the answer.
struct RefusedBody {
    std::string path;
    std::string body;
    std::string code;
};

// Each body is posted with the bearer token. The answer must be 400 with the expected code and a
// JSON object whose message and requestId are strings. The trace keeps only the first 120
// characters of the body, so the long bodies of the length test stay readable.
void expectRefused(const testing::Tarnwickd& service, const std::string& accessToken, const std::vector<RefusedBody>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body.substr(0, 120));
        auto answer = testing::postJson(service, c.path, c.body, accessToken);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.code(), c.code) << answer.body;
        auto parsed = parseJson(answer.body);
        // ASSERT in a void helper returns from the helper, so a non-object answer also skips the
        // cases after it.
        ASSERT_TRUE(parsed && parsed->is_object()) << answer.body;
        EXPECT_TRUE((*parsed)["message"].is_string());
        EXPECT_TRUE((*parsed)["requestId"].is_string());
    }
}

// Numbers past 32 bits must not wrap. A count of 4294967297 is 2^32 + 1 and must be refused rather
// than read as 1. A port of 4294968321 is 2^32 + 1025 and must be INVALID_PORTS rather than port
// 1025. Two entries for tcp port 30001 give DUPLICATE_PORT, not INVALID_REQUEST.
TEST_F(ApiInputTest, WronglyTypedFieldsAndARepeatedPortAreTheClientsMistake) {
    expectRefused(service, accessToken, {
        {"/api/v1/auth", R"({"email": 1, "password": "secret1"})", "INVALID_REQUEST"},
        {"/api/v1/auth", R"({"email": "a@b.test", "password": 2})", "INVALID_REQUEST"},
        {"/api/v1/user", R"({"email": ["a@b.test"], "password": "secret1"})", "INVALID_REQUEST"},
        {"/api/v1/user", R"({"email": "new@b.test", "password": {"x": 1}})", "INVALID_REQUEST"},
        {"/api/v1/tokens", R"({"proxyId": 1, "ports": [{"protocol": "tcp"}]})", "INVALID_REQUEST"},
        {"/api/v1/tokens", R"({"proxyId": "relay-1", "duration": 24, "ports": [{"protocol": "tcp"}]})", "INVALID_REQUEST"},
        {"/api/v1/tokens", R"({"proxyId": "relay-1", "ports": [{"protocol": 6}]})", "INVALID_REQUEST"},
        {"/api/v1/tokens", R"({"proxyId": "relay-1", "ports": [{"protocol": "tcp", "port": "30001"}]})", "INVALID_REQUEST"},
        {"/api/v1/tokens",
         R"({"proxyId": "relay-1", "ports": [{"protocol": "tcp", "port": 30001}, {"protocol": "tcp", "port": 30001}]})",
         "DUPLICATE_PORT"},
        {"/api/v1/tokens/find-available-ports", R"({"proxyId": 1, "protocols": ["tcp"], "count": 1})", "INVALID_REQUEST"},
        {"/api/v1/tokens/find-available-ports", R"({"proxyId": "relay-1", "protocols": ["tcp"], "count": 1, "random": "yes"})",
         "INVALID_REQUEST"},
        {"/api/v1/tokens/find-available-ports", R"({"proxyId": "relay-1", "protocols": ["tcp"], "count": 4294967297})",
         "INVALID_REQUEST"},
        {"/api/v1/tokens/check-ports", R"({"proxyId": 1, "ports": []})", "INVALID_REQUEST"},
        {"/api/v1/tokens/check-ports", R"({"proxyId": "relay-1", "ports": [{"protocol": "tcp", "port": 4294968321}]})",
         "INVALID_PORTS"},
        {"/api/v1/sessions/ping", R"({"session_id": "s1", "reachable": true, "error": 5})", "INVALID_REQUEST"},
        {"/api/v1/sessions/ping", R"({"session_id": "s1", "reachable": true, "measured_at": 5})", "INVALID_REQUEST"},
        {"/api/v1/sessions/ping", R"({"session_id": "s1", "reachable": true, "source": false})", "INVALID_REQUEST"},
        {"/api/v1/auth/google/desktop/callback", R"({"code": "c", "redirectUri": "http://127.0.0.1:1", "state": 7})",
         "INVALID_REQUEST"},
    });
}

// The email is 250 + 7 = 257 bytes, three past the 254 accepted at the end of this test. The
// password and error text are 1025 bytes, one past the 1024 password accepted below. The source
// and proxyId of 65 bytes are shown only to be refused.
TEST_F(ApiInputTest, TextOverItsLimitIsRefused) {
    std::string longEmail = std::string(250, 'a') + "@b.test";
    std::string longPassword(1025, 'p');
    std::string longText(1025, 'e');
    expectRefused(service, accessToken, {
        {"/api/v1/auth", Json{{"email", longEmail}, {"password", "secret1"}}.dump(), "FIELD_TOO_LONG"},
        {"/api/v1/auth", Json{{"email", "a@b.test"}, {"password", longPassword}}.dump(), "FIELD_TOO_LONG"},
        {"/api/v1/user", Json{{"email", longEmail}, {"password", "secret1"}}.dump(), "FIELD_TOO_LONG"},
        {"/api/v1/user", Json{{"email", "new@b.test"}, {"password", longPassword}}.dump(), "FIELD_TOO_LONG"},
        {"/api/v1/sessions/ping", Json{{"session_id", "s1"}, {"reachable", false}, {"error", longText}}.dump(), "FIELD_TOO_LONG"},
        {"/api/v1/sessions/ping", Json{{"session_id", "s1"}, {"reachable", false}, {"source", std::string(65, 's')}}.dump(),
         "FIELD_TOO_LONG"},
        {"/api/v1/tokens", Json{{"proxyId", std::string(65, 'r')}, {"ports", {{{"protocol", "tcp"}}}}}.dump(), "FIELD_TOO_LONG"},
    });
    // At the limits the fields are taken.
    Json registration{{"email", std::string(254 - 7, 'a') + "@b.test"}, {"password", std::string(1024, 'p')}};
    // The email of 247 + 7 = 254 bytes and the 1024-byte password are stored by registration and
    // then accepted by sign-in. Neither request carries a bearer.
    EXPECT_EQ(testing::postJson(service, "/api/v1/user", registration.dump()).status, 201);
    EXPECT_EQ(testing::postJson(service, "/api/v1/auth", registration.dump()).status, 200);
}

// The scheme matches in any letter case and may be followed by several blanks. A missing blank,
// another scheme, an empty token or a bare token each give 401 UNAUTHORIZED.
TEST_F(ApiInputTest, TheBearerSchemeIsReadWithoutRegardToCase) {
    struct Case {
        std::string header;
        int status;
    };
    const std::vector<Case> cases = {
        {"Bearer " + accessToken, 200},
        {"bearer " + accessToken, 200},
        {"BEARER " + accessToken, 200},
        {"bEaReR   " + accessToken, 200},
        {"Bearer" + accessToken, 401},
        {"Basic " + accessToken, 401},
        {"Bearer ", 401},
        {accessToken, 401},
    };
    for (const auto& c : cases) {
        // Only twelve characters go into the trace: enough to tell the cases apart without
        // printing the token.
        SCOPED_TRACE(c.header.substr(0, 12));
        auto answer = testing::apiCall(service, "GET", "/api/v1/tokens", "", {{"Authorization", c.header}});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 401) EXPECT_EQ(answer.code(), "UNAUTHORIZED");
    }
}

// A JSON object of exactly `size` bytes: `object` and blanks after it.
std::string paddedJson(const Json& object, std::size_t size) {
    std::string text = object.dump();
    // The padding only grows the text. If the dump is already longer than size, it is returned as
    // is and the body exceeds size. Trailing blanks keep the JSON valid, so a 50-byte dump padded
    // to 8192 gets 8142 blanks.
    text.resize(std::max(size, text.size()), ' ');
    return text;
}

// Bodies at a limit pass the size check and are answered by the route itself: 401 for an unknown
// account, 400 for the token body. One byte more gives 413. The 4 << 20 case is 4194304 bytes.
TEST(ApiBodyLimits, ABodyOverItsRoutesLimitIsRefusedBeforeItIsRead) {
    struct Case {
        std::string name;
        std::string path;
        std::size_t size;
        bool chunked;
        int status;  // expected; 413 is the refusal
    };
    const Json credentials{{"email", "nobody@b.test"}, {"password", "secret1"}};
    const Json token{{"proxyId", "relay-1"}, {"ports", {{{"protocol", "tcp"}, {"port", 1}}}}};
    // Each entry pairs the service's extra arguments with the cases run against that service.
    const std::vector<std::pair<std::vector<std::string>, std::vector<Case>>> services = {
        {{},
         {
             {"sign-in at its limit", "/api/v1/auth", 8192, false, 401},
             {"sign-in over its limit", "/api/v1/auth", 8193, false, 413},
             {"sign-in over its limit, chunked", "/api/v1/auth", 8193, true, 413},
             {"registration over its limit", "/api/v1/user", 8193, false, 413},
             {"code exchange over its limit", "/api/v1/auth/google/desktop/callback", 8193, false, 413},
             {"sign-in of four megabytes", "/api/v1/auth", 4 << 20, false, 413},
             {"token at the default limit", "/api/v1/tokens", 65536, false, 400},
             {"token over the default limit", "/api/v1/tokens", 65537, false, 413},
             {"token over the default limit, chunked", "/api/v1/tokens", 65537, true, 413},
             {"unknown path over the default limit", "/api/v1/nothing-here", 65537, false, 413},
         }},
        {{"--max-body-bytes", "4096"},
         {
             {"token under the set limit", "/api/v1/tokens", 4096, false, 400},
             {"token over the set limit", "/api/v1/tokens", 4097, false, 413},
         }},
    };
    // A fresh service is started for each entry, so --max-body-bytes 4096 lowers the token route's
    // limit only for the second group.
    for (const auto& [args, cases] : services) {
        testing::TarnwickdOptions options{1, true};
        options.extraArgs = args;
        testing::Tarnwickd service(options);
        std::string accessToken = testing::demoAccessToken(service);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            HttpHeaders headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + accessToken}};
            // The chunked cases add this header and expect the same refusal as the plain body of
            // that size.
            if (c.chunked) headers.emplace_back("Transfer-Encoding", "chunked");
            // Only the token route gets the token body. Every other path, the unknown one
            // included, gets the credentials.
            std::string body = paddedJson(c.path == "/api/v1/tokens" ? token : credentials, c.size);
            auto answer = testing::apiCall(service, "POST", c.path, body, headers);
            // The service drains at most 1 MiB of a refused body and then closes; a client that is still sending
            // by then (curl waits only a second for an answer before it sends a large body) may see the reset
            // before it reads the refusal.
            if (c.size > (1u << 20) && answer.status == 0 && answer.body.find("reset") != std::string::npos) continue;
            EXPECT_EQ(answer.status, c.status) << answer.body;
            // Every refusal must carry the PAYLOAD_TOO_LARGE code, not only the status.
            if (c.status == 413) EXPECT_EQ(answer.code(), "PAYLOAD_TOO_LARGE") << answer.body;
        }
        // The service still answers after the refusals.
        EXPECT_EQ(testing::apiCall(service, "GET", "/api/v1/ping").status, 200);
    }
}

}  // namespace
}  // namespace tarnwick
