/*
 * Tests PortManager, which keeps one forward per protocol and public port, and
 * normalizeForwardConfigs, which merges a list of forwards by the same rule. AddPort normalises
 * the protocol and host and gives each new forward a version-4 UUID. A repeated mapping returns
 * the existing forward with its process name updated, while a second target on the same port is
 * refused. portConfigLine joins the forwards into one comma-separated text line, which is why
 * AddPort refuses any value that could break that line.
 */
#include "tunnel/forward_config.h"
#include "tunnel/port_manager.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(PortManager, OnePublicPortPerProtocolMapsToOneTarget) {
    PortManager ports;
    auto first = ports.AddPort(" TCP ", 25565, 25565, "127.0.0.1", "");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Protocol, "tcp");
    // A 36-character text with '4' at index 14 is the written form of a version-4 UUID.
    EXPECT_EQ(first->ID.size(), 36u);
    EXPECT_EQ(first->ID[14], '4');

    // After trimming the host this is the same mapping, so the same ID comes back with the new
    // process name.
    auto again = ports.AddPort("tcp", 25565, 25565, " 127.0.0.1 ", "java");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ID, first->ID);
    EXPECT_EQ(again->ProcessName, "java");

    EXPECT_EQ(ports.AddPort("tcp", 25565, 25566, "127.0.0.1", "").errorText(),
              "tcp port 25565 already forwards to 127.0.0.1:25565");
    // UDP on the same port number is a separate key.
    ASSERT_TRUE(ports.AddPort("udp", 25565, 25565, "127.0.0.1", ""));
    auto list = ports.GetPorts();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Protocol, "udp");
    // Each entry is written as protocol:public:host:local, in the order added, joined by commas.
    EXPECT_EQ(portConfigLine(list), "tcp:25565:127.0.0.1:25565,udp:25565:127.0.0.1:25565");

    EXPECT_EQ(ports.RemovePort("nope").errorText(), "port not found");
    EXPECT_EQ(ports.UpdatePortStatus("nope", true).errorText(), "port not found");
    ASSERT_TRUE(ports.UpdatePortStatus(first->ID, true));
    EXPECT_TRUE(ports.GetPorts()[0].Active);
    ASSERT_TRUE(ports.RemovePort(first->ID));
    EXPECT_EQ(ports.GetPorts().size(), 1u);
    ports.ClearPorts();
    EXPECT_TRUE(ports.GetPorts().empty());
}

TEST(PortManager, RefusesWhatCouldBreakTheConfigurationLine) {
    PortManager ports;
    // Each rejected value would break the protocol:port:host:port line: an unknown protocol, ports
    // outside 1..65535, an empty host, or a host holding a comma, colon, space or newline.
    for (auto [protocol, publicPort, host, localPort] : std::vector<std::tuple<std::string, int, std::string, int>>{
             {"sctp", 1, "127.0.0.1", 1},
             {"tcp", 0, "127.0.0.1", 1},
             {"tcp", 70000, "127.0.0.1", 1},
             {"tcp", 1, "127.0.0.1", 0},
             {"tcp", 1, "", 1},
             {"tcp", 1, "a,tcp:2:evil", 1},
             {"tcp", 1, "host:2", 1},
             {"tcp", 1, "two words", 1},
             {"tcp", 1, std::string("nl\nx"), 1},
         }) {
        EXPECT_FALSE(ports.AddPort(protocol, publicPort, localPort, host, "")) << protocol << " " << host;
    }
    EXPECT_TRUE(ports.GetPorts().empty());
}

TEST(ForwardConfig, NormalisationMergesAndDetectsConflicts) {
    ForwardConfig a{"1", "TCP", 7777, " 127.0.0.1", 7777};
    ForwardConfig b{"2", "tcp", 7777, "127.0.0.1", 7777, false, "valheim"};
    ForwardConfig c{"3", "udp", 7777, "127.0.0.1", 7777};
    // a and b normalise to the same tcp forward and merge, keeping a's ID and b's process name; c
    // stays separate because it is udp.
    auto merged = normalizeForwardConfigs({a, b, c});
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->size(), 2u);
    EXPECT_EQ((*merged)[0].ProcessName, "valheim");
    EXPECT_EQ((*merged)[0].ID, "1");

    ForwardConfig d{"4", "tcp", 7777, "127.0.0.1", 7778};
    // The same tcp public port with two different local ports is a conflict and fails the whole
    // list.
    EXPECT_EQ(normalizeForwardConfigs({a, d}).errorText(),
              "tcp port 7777 has conflicting targets 127.0.0.1:7777 and 127.0.0.1:7778");
}

}  // namespace
}  // namespace tarnwick
