// `tarnwick tunnel` as a self-hoster runs it, against `tarnwickd --demo`.

#include "support/loopback_servers.h"
#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

TEST(TunnelCommand, PrintsTheAcknowledgedPortsCarriesTrafficAndStopsOnSignal) {
    testing::TarnwickdOptions options;
    options.demo = true;
    testing::Tarnwickd service(options);
    // The demo tunnel's first port is read as the TCP one and its second as the UDP one, and the
    // forwards below rely on that order.
    const Json& demo = service.ready()["demoTunnel"];
    ASSERT_TRUE(demo.is_object());
    int tcpPort = demo["ports"][0]["port"].get<int>();
    int udpPort = demo["ports"][1]["port"].get<int>();
    std::string relay = demo["relay"].get<std::string>();
    std::string token = demo["token"].get<std::string>();

    LoopbackServer tcpEcho(LoopbackServer::Kind::TcpEcho);
    LoopbackServer udpEcho(LoopbackServer::Kind::UdpEcho);
    // Each forward is "protocol:public port:local host:local port", joining one relay port to one
    // loopback echo server.
    testing::ChildProcess tunnel(TARNWICK_PATH,
                                 {"tunnel", "--relay", relay, "--token", token, "--forward",
                                  "tcp:" + std::to_string(tcpPort) + ":127.0.0.1:" + std::to_string(tcpEcho.port()),
                                  "--forward",
                                  "udp:" + std::to_string(udpPort) + ":127.0.0.1:" + std::to_string(udpEcho.port()),
                                  "--ca", service.caFile()},
                                 {}, true);
    // The command's first stdout line is a JSON report of the ports the relay acknowledged. It
    // must arrive within 20s, or the test fails with the child's stderr.
    auto line = tunnel.readLine(20s);
    ASSERT_TRUE(line) << tunnel.drainStderr();
    auto ready = parseJson(*line);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["relay"], relay);
    ASSERT_EQ((*ready)["ports"].size(), 2u);
    EXPECT_EQ((*ready)["ports"][0]["protocol"], "tcp");
    EXPECT_EQ((*ready)["ports"][0]["port"], tcpPort);
    EXPECT_EQ((*ready)["ports"][1]["target"], "127.0.0.1:" + std::to_string(udpEcho.port()));

    // The token does not stay readable in the process table.
    std::string cmdline = testing::readText("/proc/" + std::to_string(tunnel.pid()) + "/cmdline");
    // The token was passed on the command line, so its absence from /proc/<pid>/cmdline means the
    // command rewrote its arguments.
    EXPECT_EQ(cmdline.find(token), std::string::npos);

    // The relay string is "host:port". Cutting at the last colon keeps any colons inside the host
    // itself.
    std::string host = relay.substr(0, relay.rfind(':'));
    int fd = testing::connectTcp(host, tcpPort);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(testing::sendAll(fd, "friend joins"));
    // 12 is the length of "friend joins", so the echo is read back in full.
    EXPECT_EQ(testing::receiveExactly(fd, 12), "friend joins");
    ::close(fd);
    EXPECT_EQ(testing::udpRoundTrip(host, udpPort, "datagram"), "datagram");

    // A clean stop on SIGTERM is expected to give exit code 0, not a signal status.
    tunnel.signal(SIGTERM);
    EXPECT_EQ(tunnel.wait(10s), 0);
}

TEST(TunnelCommand, FailuresExitNonZeroWithTheErrorText) {
    testing::Tarnwickd service;
    auto token = service.createToken({"tcp"});
    std::string relay = token.host + ":" + std::to_string(token.port);
    // The forward's public port is the one the token allows, so only each case's own fault makes
    // the command fail.
    std::string forward = "tcp:" + std::to_string(token.ports[0].second) + ":127.0.0.1:9";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each expected error is a fragment found anywhere in stderr. The second case ends at the
    // colon after the bad forward, so only which forward failed is pinned, not the reason. The
    // third asks for the public port one above the allowed one.
    for (const auto& c : std::vector<Case>{
             {{"--token", "wrong"}, "tarnwick tunnel: authentication failed: INVALID_TOKEN"},
             {{"--token", token.token, "--forward", "tcp:1:host,x:2"}, "tarnwick tunnel: --forward tcp:1:host,x:2: "},
             {{"--token", token.token, "--forward", "tcp:" + std::to_string(token.ports[0].second + 1) + ":127.0.0.1:9"},
              "tarnwick tunnel: proxy configuration error: PORT_NOT_ALLOWED: tcp:"},
         }) {
        std::vector<std::string> args = {"tunnel", "--relay", relay, "--ca", service.caFile()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A default forward is added only when the case brings none, so the case's own forward is
        // never doubled.
        if (std::find(c.args.begin(), c.args.end(), "--forward") == c.args.end()) {
            args.push_back("--forward");
            args.push_back(forward);
        }
        testing::ChildProcess tunnel(TARNWICK_PATH, args, {}, true);
        EXPECT_EQ(tunnel.wait(20s), 1);
        EXPECT_NE(tunnel.drainStderr(200ms).find(c.error), std::string::npos) << c.error;
    }

    // A tunnel that the relay drops ends the command with the error.
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    testing::ChildProcess tunnel(TARNWICK_PATH,
                                 {"tunnel", "--relay", relay, "--token", token.token, "--ca", service.caFile(), "--forward",
                                  "tcp:" + std::to_string(token.ports[0].second) + ":127.0.0.1:" + std::to_string(echo.port())},
                                 {}, true);
    // The ready line shows the tunnel is up before the relay drops it.
    ASSERT_TRUE(tunnel.readLine(20s)) << tunnel.drainStderr();
    service.relayDrop();
    EXPECT_EQ(tunnel.wait(10s), 1);
    EXPECT_NE(tunnel.drainStderr(200ms).find("tarnwick tunnel: EOF"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
