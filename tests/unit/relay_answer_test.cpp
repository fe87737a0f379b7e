// The client's reading of the relay's answer to its token line: where the answer ends, and what it means.

#include "tunnel/relay_answer.h"
#include "wire/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(RelayAnswer, LengthOfTheAnswer) {
    struct Case {
        std::string pending;
        bool relayClosed;
        std::size_t length;
    };
    const Case cases[] = {
        {"", false, 0},
        {"", true, 0},
        {"OK", false, 0},                                              // more must come
        {"OK\n", false, 3},
        {std::string("OK\n\x07\0\0\0\0", 8), false, 3},                // frames follow in the same read
        {"INVALID_TOKEN", true, 13},                                   // no line feed, then the relay closed
        {std::string(wire::kMaxAuthAnswer, 'x'), false, wire::kMaxAuthAnswer},
        {std::string(wire::kMaxAuthAnswer - 1, 'x'), false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authAnswerLength(c.pending, c.relayClosed), c.length) << testing::PrintToString(c.pending);
    }
}

TEST(RelayAnswer, OnlyOkAccepts) {
    EXPECT_TRUE(checkAuthAnswer("OK\n"));
    EXPECT_TRUE(checkAuthAnswer(" OK_FALLBACK\r\n"));
    EXPECT_EQ(checkAuthAnswer("INVALID_TOKEN\r\n").errorText(), "authentication failed: INVALID_TOKEN");
    EXPECT_EQ(checkAuthAnswer("TOKEN_EXPIRED").errorText(), "authentication failed: TOKEN_EXPIRED");
    EXPECT_EQ(checkAuthAnswer("OKAY\n").errorText(), "authentication failed: OKAY");
    EXPECT_EQ(checkAuthAnswer("").errorText(), "authentication failed: ");
}

TEST(RelayAnswer, AcknowledgementKeysIgnoreTheProtocolsCase) {
    EXPECT_EQ(ackKey("TCP", 30000), "tcp:30000");
    EXPECT_EQ(ackKey("udp", 1), "udp:1");
}

}  // namespace
}  // namespace tarnwick
