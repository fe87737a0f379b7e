// The client's JSON from outside (service answers, files, the bridge's messages): read only up to a nesting it can
// copy and write without running out of stack.

#include "bridge/bridge_message.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// parseJson's bound (core/json.cpp).
constexpr int kMaxJsonDepth = 128;

std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

TEST(JsonDepth, ParseJsonRefusesNestingPastTheBound) {
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth + 1)));
    auto deep = parseJson(nested(kMaxJsonDepth + 2));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.errorText(), "JSON nested deeper than 128 levels");
    // A megabyte of "[" in a port probe answer once overflowed the stack while the record was decoded.
    EXPECT_FALSE(parseJson(R"({"results":[{"service":)" + nested(400000) + "}]}"));
    EXPECT_FALSE(parseJson("[1,"));
}

TEST(JsonDepth, ABridgeMessageNestedTooDeeplyIsMalformed) {
    auto call = bridge::parseBridgeCall(R"({"id":1,"op":"Connect","args":[)" + nested(400000) + "]}");
    EXPECT_EQ(call.error, "malformed message: not JSON");
    EXPECT_FALSE(bridge::parseBridgeCall(R"({"id":1,"op":"Connect","args":[)" + nested(10) + "]}").error);
}

}  // namespace
}  // namespace tarnwick
