// Which local target a relay's forward reaches, and how many of them a tunnel holds: the protocol of a forward,
// the UDP flows of one public port, and connection ids on a long-lived tunnel.

#include "support/log_capture.h"
#include "support/loopback_servers.h"
#include "support/service_user.h"
#include "support/tarnwickd.h"
#include "support/user_tunnel.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// A UDP visitor of a public port: one socket, so every datagram it sends is one flow at the relay.
class UdpVisitor {
public:
    UdpVisitor(const std::string& host, int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~UdpVisitor() { ::close(fd_); }
    UdpVisitor(const UdpVisitor&) = delete;
    UdpVisitor& operator=(const UdpVisitor&) = delete;

    // The answer to `text`, or empty when none came.
    std::string ask(const std::string& text, int timeoutMs = 3000) {
        ::send(fd_, text.data(), text.size(), 0);
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return {};
        char buffer[2048];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_;
};

bool tcpEchoes(const std::string& host, int port, const std::string& text) {
    int fd = testing::connectTcp(host, port);
    if (fd < 0) return false;
    bool ok = testing::sendAll(fd, text) && testing::receiveExactly(fd, text.size(), 3000) == text;
    ::close(fd);
    return ok;
}

std::size_t linesWith(const testing::LogCapture& log, const std::string& fragment) {
    auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

// "tcp:T:H:P" and "udp:U:H:P" together (a game's TCP and UDP ports on one number): a TCP echo and a UDP echo
// listen on the same port P. Our relay names each forward's protocol, so a visitor's datagram reaches the UDP echo
// and never opens a TCP connection; a relay that sends plain forwards (one from before them) gets today's
// behaviour, the first entry's protocol, and the client says once why.
struct SharedTargetCase {
    const char* name;
    bool plainForwards;
    const char* forwardFrames;  // what the relay's session reports
    bool datagramReachesUdpServer;
};

void PrintTo(const SharedTargetCase& c, std::ostream* out) { *out << c.name; }

class SharedTargetTest : public ::testing::TestWithParam<SharedTargetCase> {
protected:
    testing::Tarnwickd service{{1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100}};
    testing::ServiceUser user{service, "player@example.test"};
};

TEST_P(SharedTargetTest, ADatagramReachesTheUdpTargetOnlyThroughAProtocolAwareRelay) {
    const SharedTargetCase& c = GetParam();
    LoopbackServer tcpEcho(LoopbackServer::Kind::TcpEcho);
    LoopbackServer udpEcho(LoopbackServer::Kind::UdpEcho, tcpEcho.port());
    service.relayFaults({{"plainForwards", c.plainForwards}});
    testing::LogCapture log;
    testing::UserTunnel tunnel(service, user, {{"tcp", tcpEcho.port()}, {"udp", tcpEcho.port()}});
    ASSERT_EQ(tunnel.failure(), "");

    auto session = service.relaySessions().at(0);
    EXPECT_EQ(session["clientInfo"]["forward_frames"], "with_protocol_v1");
    EXPECT_EQ(session["forwardFrames"], c.forwardFrames);

    EXPECT_TRUE(tcpEchoes(tunnel.relayHost(), tunnel.publicPort(0), "over tcp"));
    ASSERT_EQ(tcpEcho.accepted(), 1);
    // Two sources, two flows: two forwards of the UDP public port.
    for (const char* text : {"first source", "second source"}) {
        UdpVisitor visitor(tunnel.relayHost(), tunnel.publicPort(1));
        std::string answer = visitor.ask(text, c.datagramReachesUdpServer ? 3000 : 500);
        if (c.datagramReachesUdpServer) {
            EXPECT_EQ(answer, text);
        }
    }
    if (c.datagramReachesUdpServer) {
        EXPECT_EQ(udpEcho.accepted(), 2);
        EXPECT_EQ(tcpEcho.accepted(), 1) << "a datagram became a TCP connection";
        EXPECT_EQ(linesWith(log, "do not name their protocol"), 0u) << log.joined();
    } else {
        ASSERT_TRUE(testing::waitUntil([&] { return tcpEcho.accepted() == 3; })) << log.joined();
        EXPECT_EQ(udpEcho.accepted(), 0);
        EXPECT_EQ(linesWith(log, "do not name their protocol, and tcp and udp forwards share the target 127.0.0.1:" +
                                     std::to_string(tcpEcho.port())),
                  1u)
            << log.joined();
    }
    EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(Tunnel, SharedTargetTest,
                         ::testing::Values(SharedTargetCase{"OurRelay", false, "with_protocol", true},
                                           SharedTargetCase{"RelayWithPlainForwards", true, "plain", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One public UDP port, more sources than the forward's cap of flows: each new source closes the flow that was idle
// the longest, and the relay forgets it too. The local server answers with the port it was reached from, which
// names the client's socket of each flow.
TEST(TunnelUdpFlows, ANewSourceBeyondTheCapClosesTheFlowIdleTheLongest) {
    testing::Tarnwickd service({1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100});
    testing::ServiceUser user(service, "player@example.test");
    LoopbackServer game(LoopbackServer::Kind::UdpSourcePort);
    TunnelTiming timing = testing::shortTunnelTiming();
    timing.udpFlowsPerForward = 4;
    testing::LogCapture log;
    testing::UserTunnel tunnel(service, user, {{"udp", game.port()}}, "1h", timing);
    ASSERT_EQ(tunnel.failure(), "");

    std::vector<std::unique_ptr<UdpVisitor>> visitors;
    std::vector<std::string> socketOf;
    auto arrive = [&] {
        visitors.push_back(std::make_unique<UdpVisitor>(tunnel.relayHost(), tunnel.publicPort()));
        socketOf.push_back(visitors.back()->ask("hello"));
        return !socketOf.back().empty();
    };
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(arrive()) << i;
    // The first source speaks again: now the second is the one idle the longest.
    ASSERT_EQ(visitors[0]->ask("again"), socketOf[0]);
    EXPECT_EQ(linesWith(log, "reached its cap of 4 flows"), 0u);

    ASSERT_TRUE(arrive());
    EXPECT_TRUE(testing::waitUntil([&] { return service.relaySessions().at(0)["connections"] == 4; }))
        << service.relaySessions().dump();
    for (std::size_t kept : {0u, 2u, 3u, 4u}) EXPECT_EQ(visitors[kept]->ask("still"), socketOf[kept]) << kept;

    // The closed source comes back as a new flow, in place of the next idlest; the cap is told once.
    EXPECT_FALSE(visitors[1]->ask("back").empty());
    EXPECT_TRUE(testing::waitUntil([&] { return service.relaySessions().at(0)["connections"] == 4; }));
    EXPECT_EQ(linesWith(log, "reached its cap of 4 flows"), 1u) << log.joined();
    EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
}

// Connection ids are 32 bits: after 0xffffffff the relay goes on from 1, skipping 0 (the tunnel's own id) and any
// id still in use, so a new visitor never takes over a connection that is still open.
TEST(TunnelConnectionIds, IdsThatWrapSkipZeroAndIdsStillInUse) {
    testing::Tarnwickd service({1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100});
    testing::ServiceUser user(service, "player@example.test");
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    testing::UserTunnel tunnel(service, user, {{"tcp", echo.port()}});
    ASSERT_EQ(tunnel.failure(), "");

    int first = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());  // id 1, kept open
    ASSERT_GE(first, 0);
    ASSERT_TRUE(testing::sendAll(first, "one") && testing::receiveExactly(first, 3) == "one");

    service.relayFaults({{"nextConnectionId", 0xffffffffu}});
    std::vector<int> later;
    for (int i = 0; i < 3; ++i) {
        int fd = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());
        ASSERT_GE(fd, 0);
        std::string text = "visitor " + std::to_string(i);
        EXPECT_TRUE(testing::sendAll(fd, text) && testing::receiveExactly(fd, text.size(), 3000) == text) << i;
        later.push_back(fd);
    }
    EXPECT_TRUE(testing::sendAll(first, "still one") && testing::receiveExactly(first, 9, 3000) == "still one");
    EXPECT_EQ(service.relaySessions().at(0)["connections"], 4);
    for (int fd : later) ::close(fd);
    ::close(first);
    EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
}

}  // namespace
}  // namespace tarnwick
