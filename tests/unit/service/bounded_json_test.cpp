// JSON from outside the service: read only up to a nesting the service can copy and write without running out of
// stack.

#include "http/bounded_json.h"
#include "http/message.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwickd {
namespace {

std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

TEST(BoundedJson, NestingUpToTheBound) {
    EXPECT_TRUE(parseBoundedJson(nested(kMaxJsonDepth + 1)));  // the outermost value is depth 0
    EXPECT_FALSE(parseBoundedJson(nested(kMaxJsonDepth + 2)));
    EXPECT_FALSE(parseBoundedJson(R"({"a":)" + nested(kMaxJsonDepth + 1) + "}"));
    EXPECT_FALSE(parseBoundedJson(nested(500000)));
    EXPECT_FALSE(parseBoundedJson("{"));
    EXPECT_EQ(parseBoundedJson(R"({"a":[1,{"b":null}]})"), nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(BoundedJson, ARequestBodyNestedTooDeeplyIsNoJsonBody) {
    Request request;
    request.body = R"({"ports":)" + nested(200000) + "}";
    EXPECT_FALSE(request.jsonBody());
    request.body = R"({"ports":[{"protocol":"tcp"}]})";
    ASSERT_TRUE(request.jsonBody());
    EXPECT_EQ((*request.jsonBody())["ports"][0]["protocol"], "tcp");
}

}  // namespace
}  // namespace tarnwickd
