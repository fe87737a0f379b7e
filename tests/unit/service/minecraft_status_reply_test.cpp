// The probe node's reading of what a game answers to the Minecraft status request: the packet's length prefix
// and the reply inside it, whatever the game sent.

#include "probe/minecraft_status_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwickd {
namespace {

using State = PacketPrefix::State;

TEST(MinecraftStatusReply, LengthPrefix) {
    struct Case {
        std::string bytes;
        State state;
        std::size_t header;
        std::size_t length;
    };
    const Case cases[] = {
        {"", State::NeedMore, 0, 0},
        {std::string("\x05", 1), State::Complete, 1, 5},
        {std::string("\x00", 1), State::Complete, 1, 0},
        {"\x80", State::NeedMore, 0, 0},
        {"\xac\x02rest", State::Complete, 2, 300},
        {std::string("\x80\x80\x40", 3), State::Complete, 3, 1u << 20},  // 1 MiB is the most
        {std::string("\x81\x80\x40", 3), State::Malformed, 0, 0},
        {"\xff\xff\xff\x7f", State::Malformed, 0, 0},
        {"\xff\xff\xff\xff\x01", State::Malformed, 0, 0},  // a fifth byte is never read
    };
    for (const auto& c : cases) {
        auto prefix = readPacketPrefix(c.bytes);
        EXPECT_EQ(prefix.state, c.state) << testing::PrintToString(c.bytes);
        if (c.state != State::Complete) continue;
        EXPECT_EQ(prefix.header, c.header) << testing::PrintToString(c.bytes);
        EXPECT_EQ(prefix.length, c.length) << testing::PrintToString(c.bytes);
    }
}

TEST(MinecraftStatusReply, StatusTextStaysInsideThePacket) {
    EXPECT_EQ(statusJsonText(std::string("\x00\x02{}", 4)), "{}");
    EXPECT_FALSE(statusJsonText(std::string("\x00", 1)));                  // the two bytes "01 00" once crashed the probe
    EXPECT_FALSE(statusJsonText(std::string("\x00\x05{}", 4)));            // longer than the packet
    EXPECT_FALSE(statusJsonText(std::string("\x01\x02{}", 4)));            // another packet
    EXPECT_FALSE(statusJsonText(std::string("\x00\xff\xff\xff\xff\x0f", 6)));  // a length of 4 GiB
}

TEST(MinecraftStatusReply, ServiceKeepsVersionAndPlayersOfAnObject) {
    auto service = statusService(R"({"version":{"name":"1.21"},"players":{"online":2},"description":"x"})");
    EXPECT_EQ(service, nlohmann::json::parse(R"({"version":{"name":"1.21"},"players":{"online":2}})"));
    EXPECT_EQ(statusService("{}"), nlohmann::json::object());
    EXPECT_TRUE(statusService("[1]").is_null());
    EXPECT_TRUE(statusService("not json").is_null());
}

// A megabyte of "[" from a game once overflowed the probe thread's stack while its "version" was copied, and a
// stack overflow ends the whole service.
TEST(MinecraftStatusReply, DeeplyNestedStatusIsNoService) {
    constexpr int kDepth = 400000;
    std::string text = R"({"players":{"online":1},"version":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
    EXPECT_TRUE(statusService(text).is_null());
}

}  // namespace
}  // namespace tarnwickd
