// The relay's reading of one port configuration entry: only what a client writes is accepted, and every accepted
// text names one entry in one way.

#include "relay/port_entry.h"

#include <gtest/gtest.h>

namespace tarnwickd {
namespace {

TEST(PortEntry, TakesWhatAClientWrites) {
    auto entry = parsePortEntry("udp:30000:game.local:27015");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->protocol, "udp");
    EXPECT_EQ(entry->publicPort, 30000);
    EXPECT_EQ(entry->host, "game.local");
    EXPECT_EQ(entry->localPort, 27015);
    EXPECT_TRUE(parsePortEntry("tcp:1:h:65535"));
    EXPECT_TRUE(parsePortEntry("tcp:65535:" + std::string(255, 'h') + ":1"));
}

TEST(PortEntry, RefusesEverythingElse) {
    const char* refused[] = {
        "tcp:30000:127.0.0.1",          // three parts
        "tcp:30000:127.0.0.1:1:2",      // five
        "sctp:30000:127.0.0.1:1",       // protocol
        "TCP:30000:127.0.0.1:1",
        "tcp:0:127.0.0.1:1",            // out of range
        "tcp:65536:127.0.0.1:1",
        "tcp:30000:127.0.0.1:99999999999",
        "tcp:-1:127.0.0.1:1",
        "tcp:30000::1",                 // no host
        "tcp:+30000:127.0.0.1:1",       // not digits alone: the relay once took these as other numbers
        "tcp: 30000:127.0.0.1:1",
        "tcp:30000x:127.0.0.1:1",
        "tcp:30000:127.0.0.1:25565 ",
        "tcp:030000:127.0.0.1:1",       // a second spelling of 30000
        "tcp:30000:127.0.0.1:",
    };
    for (const char* text : refused) EXPECT_FALSE(parsePortEntry(text)) << text;
    EXPECT_FALSE(parsePortEntry("tcp:1:" + std::string(256, 'h') + ":1"));
}

}  // namespace
}  // namespace tarnwickd
