/*
 * Tests parsing of /proc/net socket tables into entries holding address, port, state, type and
 * inode. parseSocketTable takes the table text, the socket type and whether addresses are IPv6,
 * and it drops the header line and any malformed line. tcpStateName turns the hex state code into
 * its name.
 */
#include "platform/linux/proc_net_sockets.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::procfs;

TEST(ProcNetSockets, ReadsIpv4AndIpv6Tables) {
    const char* tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:63DD 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 "
        "10 0\n"
        "   1: 00000000:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 4343 1 0 20 4 30 "
        "10 -1\n"
        "   2: garbage\n";
    auto entries = parseSocketTable(tcp, kSocketTcp, false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].socket.localAddress, "127.0.0.1");
    EXPECT_EQ(entries[0].socket.localPort, 25565);
    EXPECT_EQ(entries[0].socket.state, "LISTEN");
    EXPECT_EQ(entries[0].inode, 4242u);
    EXPECT_EQ(entries[1].socket.localAddress, "0.0.0.0");
    EXPECT_EQ(entries[1].socket.localPort, 8080);
    EXPECT_EQ(entries[1].socket.state, "ESTABLISHED");

    const char* udp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  0: 00000000000000000000000000000000:4A9C 00000000000000000000000000000000:0000 07 00000000:00000000 "
        "00:00000000 00000000  1000        0 777 2 0 0\n"
        "  1: 00000000000000000000000001000000:4A9D 00000000000000000000000000000000:0000 07 00000000:00000000 "
        "00:00000000 00000000  1000        0 778 2 0 0\n";
    entries = parseSocketTable(udp6, kSocketUdp, true);
    ASSERT_EQ(entries.size(), 2u);
    // 4A9C is 19100. Each 32-bit group of an IPv6 address is stored in host byte order, which is
    // why the second address, with 01 as its last group's first byte, reads ::1.
    EXPECT_EQ(entries[0].socket.localAddress, "::");
    EXPECT_EQ(entries[0].socket.localPort, 19100);
    EXPECT_EQ(entries[0].socket.state, "");  // UDP sockets have no state text
    EXPECT_EQ(entries[0].socket.type, kSocketUdp);
    EXPECT_EQ(entries[1].socket.localAddress, "::1");
    EXPECT_EQ(entries[1].inode, 778u);
}

TEST(ProcNetSockets, NamesTcpStates) {
    EXPECT_EQ(tcpStateName(0x0A), "LISTEN");
    EXPECT_EQ(tcpStateName(0x06), "TIME_WAIT");
    // A code without a name gives UNKNOWN.
    EXPECT_EQ(tcpStateName(0x20), "UNKNOWN");
}
