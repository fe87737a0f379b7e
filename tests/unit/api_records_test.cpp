/*
 * Tests the lenient decoding of API records: integers sent as numbers, strings or null; range
 * checks that refuse a value rather than cut it; keys in snake or camel case; error message
 * formatting; reading the user from a sign-in token; and the auth service's URL, header and path
 * conventions. The checks compare exact values and error texts, so rewording an error breaks them.
 */
#include "api/api_records.h"
#include "api/auth_service.h"
#include "core/records/tolerant_json.h"
#include "core/storage/records.h"
#include "api/relay_records.h"
#include "core/crypto/crypto.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TolerantJson, IntegersAsNumbersStringsOrNull) {
    EXPECT_EQ(*decodeIntOrString(Json("42")), 42);
    EXPECT_EQ(*decodeIntOrString(Json(42)), 42);
    // Null and the empty string both decode as zero, while a fractional number is refused.
    EXPECT_EQ(*decodeIntOrString(Json()), 0);
    EXPECT_EQ(*decodeIntOrString(Json("")), 0);
    EXPECT_EQ(*decodeIntOrString(Json("-7")), -7);
    EXPECT_TRUE(decodeIntOrString(Json("4a2")).errorText().starts_with("cannot parse string as int: "));
    EXPECT_TRUE(decodeIntOrString(Json(1.5)).errorText().starts_with("cannot unmarshal as int or string: "));

    EXPECT_EQ(*decodeIntSlice(Json::parse(R"(["1","2"])")), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(*decodeIntSlice(Json::parse("[1,2]")), (std::vector<std::int64_t>{1, 2}));
    // The error names the position of the bad element, here the second.
    EXPECT_TRUE(decodeIntSlice(Json::parse(R"(["1","x"])")).errorText().starts_with("cannot parse string as int at index 1: "));

    EXPECT_EQ(*decodeSupportID(Json(9)), 9);
    EXPECT_EQ(*decodeSupportID(Json("9")), 9);
    // A support id accepts integers and numeric strings but not fractions.
    EXPECT_FALSE(decodeSupportID(Json(9.5)));
}

TEST(RecordMapping, IntegersOutsideTheirFieldAreRefusedNotCut) {
    constexpr std::string_view kIntRange = "is out of range (-2147483648..2147483647)";
    struct Case {
        const char* json;
        std::string error;  // empty: the record reads
    };
    // 4294967377 is 2^32 + 81, so cutting it to 32 bits would silently give 81. The decoder must
    // report it instead. The last case holds each field's exact limits and must read.
    const Case cases[] = {
        {R"({"proxyPort": 4294967377})", fmt::format(R"(field "proxyPort": 4294967377 {})", kIntRange)},
        {R"({"proxyPort": -2147483649})", fmt::format(R"(field "proxyPort": -2147483649 {})", kIntRange)},
        {R"({"ports": [{"port": 4294967377}]})", fmt::format(R"(field "ports": field "port": 4294967377 {})", kIntRange)},
        {R"({"ports": [{"port": "4294967377"}]})",
         fmt::format(R"(field "ports": field "port": 4294967377 {})", kIntRange)},
        {R"({"tokenId": 18446744073709551615})",
         R"(field "tokenId": 18446744073709551615 is out of range (-9223372036854775808..9223372036854775807))"},
        {R"({"proxyPort": 2147483647, "tokenId": 9223372036854775807, "ports": [{"port": "-2147483648"}]})", ""},
    };
    for (const auto& c : cases) {
        auto session = decodeRecord<SessionData>(Json::parse(c.json));
        if (c.error.empty()) {
            ASSERT_TRUE(session) << c.json << ": " << session.errorText();
            EXPECT_EQ(session->ProxyPort, 2147483647);
            EXPECT_EQ(session->TokenID, 9223372036854775807);
            EXPECT_EQ(session->Ports.at(0).Port, -2147483648);
        } else {
            // A record that should fail but decodes prints "(read)", so the mismatch shows in the
            // assertion.
            EXPECT_EQ(session ? std::string("(read)") : session.errorText(), c.error) << c.json;
        }
    }

    // For the excludePorts map the error names only the outer field, unlike the nested "ports"
    // path above.
    auto request = decodeRecord<APIFindAvailablePortsRequest>(Json::parse(R"({"excludePorts": {"tcp": [4294967377]}})"));
    EXPECT_EQ(request ? std::string("(read)") : request.errorText(),
              fmt::format(R"(field "excludePorts": 4294967377 {})", kIntRange));
    EXPECT_EQ(decodeSupportID(Json::parse("18446744073709551615")).errorText(),
              "18446744073709551615 is out of range (-9223372036854775808..9223372036854775807)");
}

TEST(ApiRecords, ErrorMessages) {
    // Code and request id are appended in brackets when present. A body that is not JSON is used
    // trimmed, and a blank one becomes "empty response".
    EXPECT_EQ(apiErrorMessage(R"({"message":"nope","code":"X","requestId":"r1"})"), "nope [X, request r1]");
    EXPECT_EQ(apiErrorMessage(R"({"message":"nope","code":"X"})"), "nope [X]");
    EXPECT_EQ(apiErrorMessage(R"({"message":" nope "})"), "nope");
    EXPECT_EQ(apiErrorMessage("  gateway down \n"), "gateway down");
    EXPECT_EQ(apiErrorMessage("   "), "empty response");
}

TEST(ApiRecords, TokenKeysInEitherCase) {
    auto snake = decodeRecord<Token>(Json::parse(R"({"id":"12","proxy_name":"Frankfurt","max_ports":"3","ports":[{"protocol":"tcp","port":"25565"}]})"));
    ASSERT_TRUE(snake) << snake.errorText();
    EXPECT_EQ(snake->ID, 12);
    EXPECT_EQ(snake->ProxyName, "Frankfurt");
    EXPECT_EQ(snake->MaxPorts, 3);
    EXPECT_EQ(snake->Ports[0].Port, 25565);
    // When both spellings are present, the camel case key wins.
    auto both = decodeRecord<Token>(Json::parse(R"({"proxyName":"Camel","proxy_name":"Snake"})"));
    EXPECT_EQ(both->ProxyName, "Camel");
    // The id was read from a string, yet encoding writes it as a number.
    EXPECT_EQ(encodeRecord(*snake)["id"], 12);  // written back as a number
}

// Builds a three-part token whose middle segment is the payload in unpadded base64url: "+" becomes
// "-", "/" becomes "_", and trailing "=" are dropped. The outer segments are fixed letters.
std::string fakeJwt(const std::string& payload) {
    std::string encoded = crypto::base64Encode(payload);
    for (auto& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return "h." + encoded + ".s";
}

TEST(ApiRecords, SignInCompletesTheUserFromTheToken) {
    LoginResponse response;
    response.AccessToken = fakeJwt(R"({"id":" 77abc","email":"p@q.test"})");
    ASSERT_TRUE(completeUserFromToken(response));
    // " 77abc" is expected to give 77: the leading space is skipped and the trailing letters
    // ignored.
    EXPECT_EQ(response.user.ID, 77);
    EXPECT_EQ(response.user.Email, "p@q.test");

    LoginResponse broken;
    broken.AccessToken = "two.parts";
    // A token without three segments fails with this exact error.
    EXPECT_EQ(completeUserFromToken(broken).errorText(), "failed to decode JWT token: invalid token format");
}

TEST(AuthService, ConventionsAndEncoding) {
    auto fake = std::make_shared<testing::FakeHttpClient>();
    // Surrounding spaces and trailing slashes are stripped from the base URL.
    AuthService auth("  https://api.test// ", fake);
    EXPECT_EQ(auth.BaseURL(), "https://api.test");
    // Signed out: no request at all.
    EXPECT_EQ(auth.GetTokens("").errorText(), "not authenticated");
    EXPECT_TRUE(fake->requests().empty());

    fake->respond("https://api.test/api/v1/tokens/5", 200);
    ASSERT_TRUE(auth.DeleteToken("tok", 5));
    auto request = fake->requests().back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_NE(std::find(request.headers.begin(), request.headers.end(),
                        std::pair<std::string, std::string>{"Authorization", "Bearer tok"}),
              request.headers.end());
    // Slash and space are percent-encoded while dots are kept, so the value stays one path
    // segment.
    EXPECT_EQ(encodePathSegment("a/../b c"), "a%2F..%2Fb%20c");
}

}  // namespace
}  // namespace tarnwick
