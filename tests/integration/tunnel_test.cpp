// The tunnel client against tarnwickd's relay on loopback.

#include "core/net/io_runtime.h"
#include "support/log_capture.h"
#include "support/loopback_servers.h"
#include "support/tarnwickd.h"
#include "support/wait.h"
#include "tunnel/proxy_service.h"
#include "wire/frames.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

TunnelTiming fastTiming() {
    TunnelTiming timing;
    timing.ackTimeout = 2s;
    timing.heartbeatInterval = 100ms;
    timing.heartbeatTimeout = 500ms;
    timing.writeTimeout = 500ms;
    timing.localStallTimeout = 500ms;
    timing.localQueueLimit = 1u << 20;
    timing.tunnelQueueLimit = 256u << 10;
    return timing;
}

// Status callbacks, collected for assertions.
struct StatusLog {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> errors;

    void record(const std::string& error) {
        std::lock_guard lock(mu);
        errors.push_back(error);
        changed.notify_all();
    }
    std::optional<std::string> waitForOne(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu);
        if (!changed.wait_for(lock, timeout, [&] { return !errors.empty(); })) return std::nullopt;
        return errors.front();
    }
    std::size_t count() {
        std::lock_guard lock(mu);
        return errors.size();
    }
};

class TunnelTest : public ::testing::Test {
protected:
    explicit TunnelTest(testing::TarnwickdOptions options = {1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100})
        : service(options), proxy(runtime, fastTiming()) {
        proxy.SetTrust(RelayTrust{service.caFile(), ""});
        proxy.SetClientInfo({{"client_os", "linux"}, {"client_purpose", "test"}});
        proxy.SetStatusHandler([this](const ConnectionStatus&, const Error& error) { statuses.record(error.message); });
    }

    ForwardConfig forward(const std::string& protocol, int publicPort, int localPort) {
        ForwardConfig config;
        config.ID = generateID();
        config.Protocol = protocol;
        config.ServerPort = publicPort;
        config.ClientHost = "127.0.0.1";
        config.ClientPort = localPort;
        return config;
    }

    // Connects with a fresh token whose public ports map, in order, to the given local targets.
    Status open(const std::vector<std::pair<std::string, int>>& targets) {
        std::vector<std::string> protocols;
        for (const auto& target : targets) protocols.push_back(target.first);
        token = service.createToken(protocols);
        configs.clear();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            configs.push_back(forward(targets[i].first, token.ports[i].second, targets[i].second));
        }
        if (auto connected = proxy.Connect(token.host, token.port, token.token); !connected) return connected;
        return proxy.SendPortConfig(configs);
    }

    int publicPort(std::size_t i) const { return token.ports.at(i).second; }

    // An echo through the first TCP forward proves the tunnel still carries traffic.
    bool echoes(std::size_t forwardIndex, const std::string& text = "still here") {
        int fd = testing::connectTcp(token.host, publicPort(forwardIndex));
        if (fd < 0) return false;
        bool ok = testing::sendAll(fd, text) && testing::receiveExactly(fd, text.size(), 3000) == text;
        ::close(fd);
        return ok;
    }

    testing::Tarnwickd service;
    IoRuntime runtime;
    ProxyService proxy;
    StatusLog statuses;
    testing::RelayToken token;
    std::vector<ForwardConfig> configs;
};

TEST_F(TunnelTest, CarriesTcpAndUdpBothWaysOverManyConnections) {
    LoopbackServer tcpEcho(LoopbackServer::Kind::TcpEcho);
    LoopbackServer udpEcho(LoopbackServer::Kind::UdpEcho);
    ASSERT_TRUE(open({{"tcp", tcpEcho.port()}, {"udp", udpEcho.port()}}));
    EXPECT_TRUE(proxy.GetStatus().Connected);

    // Several connections at once, small and large payloads, each checked byte for byte.
    std::vector<std::future<bool>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            std::string payload(i % 2 ? 3 * 1024 * 1024 + 17 : 64, static_cast<char>('a' + i));
            for (std::size_t k = 0; k < payload.size(); k += 4099) payload[k] = static_cast<char>(k % 251);
            int fd = testing::connectTcp(token.host, publicPort(0));
            if (fd < 0) return false;
            std::thread writer([&] { testing::sendAll(fd, payload); });
            std::string echoed = testing::receiveExactly(fd, payload.size(), 10000);
            writer.join();
            ::close(fd);
            return echoed == payload;
        }));
    }
    for (auto& client : clients) EXPECT_TRUE(client.get());

    for (std::size_t size : {64u, 1400u, 8000u}) {
        std::string datagram(size, 'u');
        EXPECT_EQ(testing::udpRoundTrip(token.host, publicPort(1), datagram), datagram) << size;
    }

    // The relay recorded the session with the client information and the protocol's own keys.
    auto sessions = service.relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["clientInfo"]["protocol_version"], "2");
    EXPECT_EQ(sessions[0]["clientInfo"]["capabilities"], "tunnel_heartbeat_v1");
    EXPECT_EQ(sessions[0]["clientInfo"]["client_purpose"], "test");
}

TEST_F(TunnelTest, AcknowledgementsInCapitalsCount) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    service.relayFaults({{"upperCaseAcks", true}});
    ASSERT_TRUE(open({{"tcp", echo.port()}, {"udp", echo.port() + 1}}));
    EXPECT_TRUE(echoes(0));
}

TEST_F(TunnelTest, RefusedConfigurationEndsTheTunnel) {
    service.relayFaults({{"refuseConfig", true}});
    auto sent = open({{"tcp", 9}});
    EXPECT_EQ(sent.errorText(), "proxy configuration error: PORT_CONFIG_REFUSED: refused by the relay");
    EXPECT_EQ(statuses.waitForOne(2s), sent.errorText());
    EXPECT_FALSE(proxy.GetStatus().Connected);
}

TEST_F(TunnelTest, MissingAcknowledgementTimesOut) {
    service.relayFaults({{"dropAcks", true}});
    auto sent = open({{"tcp", 9}});
    EXPECT_EQ(sent.errorText(), "timed out waiting for proxy port acknowledgements");
    EXPECT_TRUE(statuses.waitForOne(2s).has_value());
}

TEST_F(TunnelTest, HeartbeatsAreNegotiatedAndTheirSilenceEndsTheTunnel) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    testing::LogCapture log;
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(log.contains("[PROXY] Tunnel heartbeat negotiated"));
    EXPECT_GT(service.relaySessions()[0]["heartbeatsReceived"].get<int>(), 0);

    service.relayFaults({{"stopHeartbeats", true}});
    EXPECT_EQ(statuses.waitForOne(3s), "tunnel heartbeat timeout after 500ms");
}

TEST_F(TunnelTest, WithoutRelayHeartbeatsTheTunnelNeverTimesOut) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    service.relayFaults({{"stopHeartbeats", true}});
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    std::this_thread::sleep_for(1200ms);  // more than twice the heartbeat time-out
    EXPECT_EQ(statuses.count(), 0u);
    EXPECT_TRUE(echoes(0));
}

TEST_F(TunnelTest, UnknownIdsAndTypesAreSkipped) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    // Data for an id nobody opened, an unknown type, then a data frame of length 0: all read and passed over.
    service.relayInject("020000e70300056869686968" "0900000001" "0200000001" "0000");
    EXPECT_TRUE(echoes(0));
    EXPECT_EQ(statuses.count(), 0u);
}

TEST_F(TunnelTest, ProtocolViolationsEndTheTunnel) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    service.relayInject("0700000005");  // a relay heartbeat with id 5
    EXPECT_EQ(statuses.waitForOne(3s), "invalid heartbeat connection ID 5");
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (std::uint8_t byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

// Frames as large as a frame's length can announce, injected whole: a larger body than the API takes by default.
class LargeInjectionTest : public TunnelTest {
protected:
    LargeInjectionTest()
        : TunnelTest({1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100, {"--max-body-bytes", std::to_string(1 << 20)}}) {}
};

// A data frame larger than any datagram a relay reads is skipped and counted in the tunnel's status; the tunnel
// and the connection it named go on, and the frame after it arrives.
TEST_F(LargeInjectionTest, ADataFrameLargerThanAnyDatagramIsSkippedAndCounted) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    int visitor = testing::connectTcp(token.host, publicPort(0));  // the tunnel's connection 1
    ASSERT_GE(visitor, 0);
    ASSERT_TRUE(testing::sendAll(visitor, "a") && testing::receiveExactly(visitor, 1) == "a");

    std::string frames;
    for (std::size_t size : {wire::kMaxUdpDatagram + 1, std::size_t{65535}}) {
        std::vector<std::uint8_t> payload(size, 'x');
        frames += hexOf(wire::dataFrame(1, payload.data(), payload.size()));
    }
    std::string after = "after";
    frames += hexOf(wire::dataFrame(1, reinterpret_cast<const std::uint8_t*>(after.data()), after.size()));
    service.relayInject(frames);

    EXPECT_EQ(testing::receiveExactly(visitor, after.size(), 3000), after);  // echoed by the game, nothing before it
    EXPECT_EQ(proxy.GetStatus().OversizedDatagramsDropped, 2);
    EXPECT_TRUE(echoes(0));
    EXPECT_EQ(statuses.count(), 0u);
    ::close(visitor);
}

// A visitor's datagram over IPv6 can be larger than any frame carries (up to 65,527 bytes): the relay drops and
// counts it instead of sending on its first 65,507 bytes, and the flow goes on.
class Ipv6PublicPortTest : public TunnelTest {
protected:
    Ipv6PublicPortTest() : TunnelTest({1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100, {"--public-bind", "::1"}}) {}
};

TEST_F(Ipv6PublicPortTest, AVisitorDatagramTooLargeForAFrameIsDroppedAndCounted) {
    LoopbackServer udpEcho(LoopbackServer::Kind::UdpEcho);
    ASSERT_TRUE(open({{"udp", udpEcho.port()}}));
    int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 relay{};
    relay.sin6_family = AF_INET6;
    relay.sin6_port = htons(static_cast<std::uint16_t>(publicPort(0)));
    relay.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&relay), sizeof relay), 0);
    auto ask = [&](const std::string& datagram, int timeoutMs) {
        EXPECT_EQ(::send(fd, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return std::string();
        std::vector<char> buffer(70000);
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
    };

    EXPECT_EQ(ask(std::string(65520, 'o'), 1000).size(), 0u);
    EXPECT_EQ(ask("small", 3000), "small");
    ::close(fd);
    EXPECT_EQ(udpEcho.accepted(), 1);
    EXPECT_EQ(service.relaySessions().at(0)["oversizedDatagramsDropped"], 1);
    EXPECT_EQ(statuses.count(), 0u);
}

// What the owner's status handler throws stays on the report's thread: it is logged, and the service reconnects.
TEST_F(TunnelTest, AStatusHandlerThatThrowsIsLoggedAndTheServiceGoesOn) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    testing::LogCapture log;
    proxy.SetStatusHandler([](const ConnectionStatus&, const Error&) { throw std::runtime_error("handler broke"); });
    service.relayDrop();
    ASSERT_TRUE(testing::waitUntil([&] { return log.contains("Reporting the end of the tunnel failed: handler broke"); }))
        << log.joined();
    ASSERT_TRUE(proxy.Reconnect());
    EXPECT_TRUE(echoes(0));
}

// Client information comes partly from process names, which need not be UTF-8: such a name is sent with its bad
// bytes replaced, and the connection is made.
TEST_F(TunnelTest, ClientInformationThatIsNotUtf8StillConnects) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    proxy.SetClientInfo({{"client_os", "linux"}, {"client_purpose", "game \xff\xfe server"}});
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    std::string sent = service.relaySessions().at(0)["clientInfo"]["client_purpose"].get<std::string>();
    EXPECT_TRUE(sent.starts_with("game \ufffd") && sent.ends_with(" server")) << sent;
    EXPECT_TRUE(echoes(0));
}

TEST_F(TunnelTest, ForwardToATargetTheConfigurationDoesNotNameIsRefused) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    LoopbackServer elsewhere(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    testing::LogCapture log;
    // forward, id 77, target 127.0.0.1:<elsewhere>
    char hex[64];
    std::snprintf(hex, sizeof hex, "010000004d%08x093132372e302e302e31", elsewhere.port());
    service.relayInject(hex);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(elsewhere.accepted(), 0);
    EXPECT_TRUE(log.contains("[PROXY] Refusing forward [77] to 127.0.0.1:" + std::to_string(elsewhere.port())));
    EXPECT_TRUE(echoes(0));
}

TEST_F(TunnelTest, AStalledLocalReceiverDoesNotSlowTheOthers) {
    LoopbackServer stalled(LoopbackServer::Kind::TcpStall);
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", stalled.port()}, {"tcp", echo.port()}}));

    int slow = testing::connectTcp(token.host, publicPort(0));
    ASSERT_GE(slow, 0);
    std::thread flood([&] { testing::sendAll(slow, std::string(16 * 1024 * 1024, 's')); });
    // While the flood waits on the stalled receiver, the other connection answers promptly, every time.
    for (int i = 0; i < 10; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(echoes(1, "ping " + std::to_string(i)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    // The stalled connection alone is closed.
    EXPECT_TRUE(testing::waitForClose(slow, 5000));
    ::shutdown(slow, SHUT_RDWR);
    flood.join();
    ::close(slow);
    EXPECT_EQ(statuses.count(), 0u);
}

TEST_F(TunnelTest, ARelayThatStopsReadingEndsTheTunnel) {
    LoopbackServer source(LoopbackServer::Kind::TcpSource);
    ASSERT_TRUE(open({{"tcp", source.port()}}));
    service.relayFaults({{"stopReading", true}});
    int fd = testing::connectTcp(token.host, publicPort(0));
    ASSERT_GE(fd, 0);
    auto error = statuses.waitForOne(20s);
    ::close(fd);
    EXPECT_EQ(error, "tunnel write timed out after 500ms");
}

TEST_F(TunnelTest, ReconnectsAfterADropAndStaysQuietAfterDisconnect) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    EXPECT_EQ(proxy.SendPortConfig(configs).errorText(), "not connected to proxy");

    service.relayDrop();
    ASSERT_TRUE(statuses.waitForOne(3s).has_value());
    EXPECT_FALSE(proxy.GetStatus().Connected);
    EXPECT_EQ(proxy.GetStatus().Host, token.host);  // kept for the reconnect
    ASSERT_TRUE(proxy.Reconnect());
    EXPECT_TRUE(echoes(0));

    proxy.Disconnect();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(statuses.count(), 1u);  // only the drop, nothing for the Disconnect
    EXPECT_EQ(proxy.GetStatus().Host, "");
    EXPECT_EQ(proxy.Reconnect().errorText(), "no proxy connection state available for reconnect");
}

TEST_F(TunnelTest, ConnectOverALiveTunnelReplacesIt) {
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    int old = testing::connectTcp(token.host, publicPort(0));
    ASSERT_TRUE(testing::sendAll(old, "x") && testing::receiveExactly(old, 1) == "x");
    ASSERT_TRUE(open({{"tcp", echo.port()}}));
    EXPECT_TRUE(testing::waitForClose(old, 3000));  // the old tunnel's public port went with it
    ::close(old);
    EXPECT_TRUE(echoes(0));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(statuses.count(), 0u);
}

TEST_F(TunnelTest, AuthenticationAndTrustFailures) {
    auto real = service.createToken({"tcp"});
    EXPECT_EQ(proxy.Connect(real.host, real.port, "not-a-token").errorText(), "authentication failed: INVALID_TOKEN");
    auto expired = service.createToken({"tcp"}, "relay-1", -10);
    EXPECT_EQ(proxy.Connect(expired.host, expired.port, expired.token).errorText(), "authentication failed: TOKEN_EXPIRED");

    // A refusal without its line feed, the relay then gone, is still the relay's whole answer.
    service.relayFaults({{"bareAnswers", true}});
    // (The client used to read the closed stream again and again until the handshake's time-out.)
    EXPECT_EQ(proxy.Connect(real.host, real.port, "not-a-token").errorText(), "authentication failed: INVALID_TOKEN");
    service.relayFaults({{"bareAnswers", false}});

    // A relay whose certificate the client cannot verify never sees the token.
    proxy.SetTrust(RelayTrust{"", ""});
    auto untrusted = proxy.Connect(real.host, real.port, real.token);
    EXPECT_TRUE(untrusted.errorText().starts_with("connection failed: TLS handshake: ")) << untrusted.errorText();
    proxy.SetTrust(RelayTrust{"", std::string(64, '0')});
    EXPECT_FALSE(proxy.Connect(real.host, real.port, real.token));
    EXPECT_EQ(service.relaySessions().size(), 0u);

    // The certificate digest the catalogue publishes is enough on its own.
    proxy.SetTrust(RelayTrust{"", service.ready()["relays"][0]["certificateSha256"].get<std::string>()});
    EXPECT_TRUE(proxy.Connect(real.host, real.port, real.token));
}

// A visitor of a public port that stops reading while the game sends: the relay keeps at most its queue limit for
// it, closes it once the limit is passed or once it has taken nothing for the stall time, and the tunnel and the
// other visitors go on. The figures come from the relay's own accounting of bytes waiting for visitors.
struct SlowVisitorCase {
    const char* name;
    std::size_t queueLimit;
    int stallMs;
    std::size_t sentBytes;      // what the visitor sends to the echo and never reads back
    const char* closedCounter;  // the relay's count of visitors closed for this reason
};

class SlowVisitorTest : public TunnelTest, public ::testing::WithParamInterface<SlowVisitorCase> {
protected:
    SlowVisitorTest() : TunnelTest(optionsFor(GetParam())) {}

    static testing::TarnwickdOptions optionsFor(const SlowVisitorCase& c) {
        testing::TarnwickdOptions options{1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100};
        options.extraArgs = {"--visitor-queue-bytes", std::to_string(c.queueLimit), "--visitor-stall-ms",
                             std::to_string(c.stallMs)};
        return options;
    }
};

TEST_P(SlowVisitorTest, IsClosedWhileTheRelayStaysBounded) {
    const SlowVisitorCase& c = GetParam();
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    ASSERT_TRUE(open({{"tcp", echo.port()}}));

    int visitor = testing::connectTcp(token.host, publicPort(0));
    ASSERT_GE(visitor, 0);
    std::thread flood([&] { testing::sendAll(visitor, std::string(c.sentBytes, 'v')); });

    Json session;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        session = service.relaySessions().at(0);
        if (session[c.closedCounter].get<int>() > 0) break;
        std::this_thread::sleep_for(50ms);
    }
    ::shutdown(visitor, SHUT_RDWR);
    flood.join();
    ::close(visitor);

    EXPECT_EQ(session[c.closedCounter].get<int>(), 1) << session.dump();
    EXPECT_LE(session["visitorQueuedPeak"].get<std::size_t>(), std::min(c.queueLimit, c.sentBytes)) << session.dump();
    // Nothing waits for the closed visitor any longer, and the tunnel still carries the next one.
    EXPECT_TRUE(echoes(0));
    EXPECT_EQ(service.relaySessions().at(0)["visitorQueuedBytes"].get<std::size_t>(), 0u);
    EXPECT_EQ(statuses.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, SlowVisitorTest,
    ::testing::Values(SlowVisitorCase{"QueueLimit", 1u << 20, 60000, 48u << 20, "visitorsClosedFull"},
                      SlowVisitorCase{"StallLimit", 256u << 20, 300, 24u << 20, "visitorsClosedStalled"}),
    [](const auto& info) { return std::string(info.param.name); });

// The report of a tunnel that ended runs on a worker; the service must not go away under it, nor leave it to touch
// what its owner has already destroyed.
TEST(ProxyServiceLifetime, TheServiceWaitsForAReportInProgress) {
    testing::Tarnwickd service;
    LoopbackServer echo(LoopbackServer::Kind::TcpEcho);
    IoRuntime runtime;
    auto token = service.createToken({"tcp"});
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    auto proxy = std::make_unique<ProxyService>(runtime, fastTiming());
    proxy->SetTrust(RelayTrust{service.caFile(), ""});
    proxy->SetStatusHandler([&](const ConnectionStatus&, const Error&) {
        entered.set_value();
        std::this_thread::sleep_for(300ms);
        finished = true;
    });
    ASSERT_TRUE(proxy->Connect(token.host, token.port, token.token));
    ForwardConfig config{generateID(), "tcp", token.ports[0].second, "127.0.0.1", echo.port()};
    ASSERT_TRUE(proxy->SendPortConfig({config}));

    service.relayDrop();
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    proxy.reset();
    EXPECT_TRUE(finished);
}

TEST(ForwardValidation, NothingCanAddEntriesToTheConfigurationLine) {
    IoRuntime runtime;
    ProxyService proxy(runtime);
    ForwardConfig injected{"id", "tcp", 25565, "127.0.0.1:1,tcp:2:10.0.0.1", 25565};
    EXPECT_TRUE(proxy.SendPortConfig({injected}).errorText().starts_with("invalid port configuration: "));
}

}  // namespace
}  // namespace tarnwick
