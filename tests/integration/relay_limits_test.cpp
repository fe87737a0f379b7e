// What the relay's tunnel port and public ports allow against tarnwickd: connections that never sign in, clients
// that went away without closing, and descriptors that run out.

#include "support/loopback_servers.h"
#include "support/raw_tls_connection.h"
#include "support/service_user.h"
#include "support/tarnwickd.h"
#include "support/user_tunnel.h"
#include "support/wait.h"
#include "wire/frames.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

testing::TarnwickdOptions relayOptions(std::vector<std::string> extraArgs) {
    return {1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100, std::move(extraArgs)};
}

int tunnelPort(const testing::Tarnwickd& service) { return service.ready()["relays"][0]["port"].get<int>(); }

// A connection to the tunnel port that stops before it has signed in.
struct PreAuthStall {
    const char* name;
    bool tls;           // completes the TLS handshake first
    std::string bytes;  // then sends these (raw, or inside TLS)
};

void PrintTo(const PreAuthStall& c, std::ostream* out) { *out << c.name; }

class PreAuthStallTest : public ::testing::TestWithParam<PreAuthStall> {
protected:
    testing::Tarnwickd service{relayOptions({"--tunnel-auth-timeout-ms", "300"})};
};

TEST_P(PreAuthStallTest, IsClosedOnceTheSignInTimeIsOver) {
    const PreAuthStall& c = GetParam();
    int fd = -1;
    std::unique_ptr<testing::RawTlsConnection> tls;
    if (c.tls) {
        tls = std::make_unique<testing::RawTlsConnection>("127.0.0.2", tunnelPort(service));
        ASSERT_TRUE(tls->established());
        if (!c.bytes.empty()) ASSERT_TRUE(tls->write(c.bytes));
        fd = tls->fd();
    } else {
        fd = testing::connectTcp("127.0.0.2", tunnelPort(service));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(testing::sendAll(fd, c.bytes));
    }
    EXPECT_TRUE(testing::waitForClose(fd, 5000));
    if (!c.tls) ::close(fd);
    EXPECT_EQ(service.relaySessions().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Relay, PreAuthStallTest,
                         ::testing::Values(PreAuthStall{"NothingAtAll", false, ""},
                                           PreAuthStall{"HalfATlsHello", false, std::string("\x16\x03\x01\x02", 4)},
                                           PreAuthStall{"TlsAndNoTokenLine", true, ""},
                                           PreAuthStall{"HalfATokenLine", true, "tw_not_the_whole_line"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connections that have not signed in yet are few per address; another address, and connections that signed in,
// are not held back by them.
TEST(RelayPreAuth, AnAddressHasAFewConnectionsThatHaveNotSignedIn) {
    testing::Tarnwickd service(relayOptions({"--tunnel-preauth-per-address", "3", "--tunnel-auth-timeout-ms", "60000"}));
    auto token = service.createToken({"tcp"});
    std::vector<std::unique_ptr<testing::RawTlsConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<testing::RawTlsConnection>("127.0.0.2", tunnelPort(service)));
        ASSERT_TRUE(held.back()->established()) << i;
    }
    EXPECT_FALSE(testing::RawTlsConnection("127.0.0.2", tunnelPort(service)).established());
    EXPECT_TRUE(testing::RawTlsConnection("127.0.0.2", tunnelPort(service), "127.0.0.5").established());

    // One that goes, and one that signs in, each leave a place.
    held[0].reset();
    EXPECT_TRUE(testing::waitUntil([&] {
        auto next = std::make_unique<testing::RawTlsConnection>("127.0.0.2", tunnelPort(service));
        if (!next->established()) return false;
        held[0] = std::move(next);
        return true;
    }));
    ASSERT_TRUE(held[1]->write(token.token + "\n"));
    EXPECT_TRUE(testing::waitUntil([&] {
        return testing::RawTlsConnection("127.0.0.2", tunnelPort(service)).established();
    }));
}

// A tunnel ends once nothing came from its client for the idle limit; heartbeats are something.
struct IdleCase {
    const char* name;
    bool heartbeats;
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class TunnelIdleTest : public ::testing::TestWithParam<IdleCase> {
protected:
    testing::Tarnwickd service{relayOptions({"--tunnel-idle-ms", "600"})};
    testing::ServiceUser user{service, "player@example.test"};
    testing::LoopbackServer game{testing::LoopbackServer::Kind::TcpEcho};
};

TEST_P(TunnelIdleTest, EndsOnlyATunnelThatSentNothing) {
    const IdleCase& c = GetParam();
    TunnelTiming timing = testing::shortTunnelTiming();
    if (!c.heartbeats) timing.heartbeatInterval = std::chrono::hours(1);
    testing::UserTunnel tunnel(service, user, {{"tcp", game.port()}}, "1h", timing);
    ASSERT_EQ(tunnel.failure(), "");

    if (c.heartbeats) {
        // Heartbeats for more than three idle limits, and the tunnel is still the same one and carries.
        ASSERT_TRUE(testing::waitUntil([&] {
            auto sessions = service.relaySessions();
            return sessions.size() == 1 && sessions[0]["heartbeatsReceived"].get<int>() >= 20;
        }));
        EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
        int fd = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(testing::sendAll(fd, "ping") && testing::receiveExactly(fd, 4) == "ping");
        ::close(fd);
        return;
    }
    EXPECT_TRUE(tunnel.waitForEnd().has_value());
    EXPECT_TRUE(testing::waitUntil([&] { return service.relaySessions().empty(); }));
    EXPECT_LT(testing::connectTcp(tunnel.relayHost(), tunnel.publicPort()), 0);
}

INSTANTIATE_TEST_SUITE_P(Relay, TunnelIdleTest,
                         ::testing::Values(IdleCase{"SilentClient", false}, IdleCase{"HeartbeatingClient", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With too few descriptors, a public port's accepts fail while visitors wait: the loop pauses between attempts
// (one log line, not a spinning core), and once descriptors are free again it accepts, and the tunnel carries.
TEST(RelayDescriptors, AnAcceptLoopPausesWhileDescriptorsRunOutAndAcceptsAgainAfter) {
    testing::TarnwickdOptions options = relayOptions({});
    options.captureLog = true;
    options.openFileLimit = 64;
    testing::Tarnwickd service(options);
    testing::ServiceUser user(service, "player@example.test");
    testing::LoopbackServer game(testing::LoopbackServer::Kind::TcpEcho);
    testing::UserTunnel tunnel(service, user, {{"tcp", game.port()}});
    ASSERT_EQ(tunnel.failure(), "");
    std::string log = service.log();
    const std::string name = "Public port " + std::to_string(tunnel.publicPort());

    auto started = std::chrono::steady_clock::now();
    std::vector<int> visitors;
    for (int i = 0; i < 100; ++i) {
        int fd = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());
        ASSERT_GE(fd, 0);
        visitors.push_back(fd);
    }
    ASSERT_TRUE(testing::waitUntil([&] {
        log = service.log();
        return log.find(name + ": cannot accept") != std::string::npos;
    })) << log;
    // The shortage lasts a while; a loop that retried at once would fail thousands of times meanwhile.
    std::this_thread::sleep_for(500ms);
    for (int fd : visitors) ::close(fd);

    EXPECT_TRUE(testing::waitUntil([&] {
        int fd = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());
        bool echoed = fd >= 0 && testing::sendAll(fd, "back") && testing::receiveExactly(fd, 4, 500) == "back";
        if (fd >= 0) ::close(fd);
        return echoed;
    }));
    std::smatch again;
    ASSERT_TRUE(testing::waitUntil([&] {
        log = service.log();
        return std::regex_search(log, again, std::regex(name + ": accepting again after (\\d+) failed accepts"));
    })) << log;
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // One attempt per pause of 100 ms at most.
    EXPECT_GE(std::stoll(again[1]), 1);
    EXPECT_LE(std::stoll(again[1]), elapsedMs.count() / 100 + 2) << log;
    std::size_t lines = 0;
    for (auto at = log.find(name + ": cannot accept"); at != std::string::npos; at = log.find(name + ": cannot accept", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
}

// A client that speaks the tunnel's bytes itself: signed in and configured with the token's one public TCP port
// (to a target nobody reaches), then only the frames the test writes. It never reads what the relay sends.
std::unique_ptr<testing::RawTlsConnection> rawTunnel(testing::Tarnwickd& service, const testing::RelayToken& token) {
    auto tls = std::make_unique<testing::RawTlsConnection>(token.host, token.port);
    std::string text = token.token + "\n" + R"({"client_os":"linux"})" + "\n" + "tcp:" +
                       std::to_string(token.ports.at(0).second) + ":127.0.0.1:9\n";
    if (!tls->established() || !tls->write(text)) return nullptr;
    bool up = testing::waitUntil([&] {
        auto sessions = service.relaySessions();
        return sessions.size() == 1 && sessions[0]["sessionId"] != 0;
    });
    return up ? std::move(tls) : nullptr;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A data frame larger than any datagram (what a frame's length can announce at most) is skipped and counted; the
// frame after it is read, and the tunnel goes on.
TEST(RelayFrames, AnOversizedDataFrameFromTheClientIsSkippedAndCounted) {
    testing::Tarnwickd service(relayOptions({}));
    auto token = service.createToken({"tcp"});
    auto client = rawTunnel(service, token);
    ASSERT_TRUE(client);
    std::vector<std::uint8_t> payload(65535, 'x');
    ASSERT_TRUE(client->write(asText(wire::dataFrame(7, payload.data(), payload.size())) +
                              asText(wire::headerFrame(wire::kClientHeartbeat, 0))));

    Json session;
    EXPECT_TRUE(testing::waitUntil([&] {
        auto sessions = service.relaySessions();
        if (sessions.size() != 1) return false;
        session = sessions[0];
        return session["heartbeatsReceived"] == 1;
    })) << service.relaySessions().dump();
    EXPECT_EQ(session["oversizedDatagramsDropped"], 1) << session.dump();
}

// A visitor's forward frame waits for room in the tunnel like its data: while the client takes nothing, the relay
// accepts no more visitors (they wait in the listen queue) instead of queueing a frame for each without bound.
TEST(RelayBackPressure, NewVisitorsWaitWhileTheClientTakesNothing) {
    testing::Tarnwickd service(relayOptions({"--tunnel-write-timeout-ms", "60000"}));
    auto token = service.createToken({"tcp"});
    auto client = rawTunnel(service, token);
    ASSERT_TRUE(client);
    const int publicPort = token.ports.at(0).second;

    int flood = testing::connectTcp(token.host, publicPort);
    ASSERT_GE(flood, 0);
    std::thread sender([&] { testing::sendAll(flood, std::string(64u << 20, 'f')); });
    // The relay reads the visitor until the tunnel's queue is full, then stops.
    std::int64_t before = -1;
    bool full = testing::waitUntil([&] {
        std::int64_t now = service.relaySessions().at(0)["bytesFromVisitors"].get<std::int64_t>();
        std::this_thread::sleep_for(300ms);
        std::int64_t later = service.relaySessions().at(0)["bytesFromVisitors"].get<std::int64_t>();
        before = later;
        return now == later && later > 0;
    });

    std::vector<int> waiting;
    if (full) {
        for (int i = 0; i < 20; ++i) waiting.push_back(testing::connectTcp(token.host, publicPort));
        std::this_thread::sleep_for(500ms);
    }
    Json session = service.relaySessions().at(0);
    ::shutdown(flood, SHUT_RDWR);
    sender.join();
    ::close(flood);
    for (int fd : waiting) {
        if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(full) << before;
    // The flooding visitor, and at most the one whose accept was already waiting when the queue filled; the other
    // visitors stay in the listen queue.
    EXPECT_LE(session["connections"].get<int>(), 2) << session.dump();
}

}  // namespace
}  // namespace tarnwick
