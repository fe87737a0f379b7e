// The relay catalogue, ports, limits, traffic and sessions through App against tarnwickd, with a real tunnel.

#include "support/app_fixture.h"
#include "support/loopback_servers.h"
#include "support/tarnwickd.h"
#include "support/wait.h"
#include "tunnel/proxy_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnwick {
namespace {

class RelayApiTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: fixture reads service.api() and
    // clientFactory(), and app comes from fixture, so service must stay declared first. The login
    // uses EXPECT because fatal ASSERT macros cannot be used in a constructor.
    RelayApiTest()
        : service(testing::TarnwickdOptions{1, true, "eu", "DE", {"127.0.0.2:0:0", "127.0.0.3:0:0"}, 100}),
          fixture({{"API_BASE_URL", service.api()}}, service.clientFactory()),
          app(fixture.newApp()) {
        auto login = app->Login(service.ready()["demoUser"]["email"], service.ready()["demoUser"]["password"]);
        EXPECT_TRUE(login) << login.errorText();
        // Trusting the service's CA file lets the tunnel's TLS connection to a relay verify.
        app->proxy().SetTrust(RelayTrust{service.caFile(), ""});
    }

    // Asks the service to change how it encodes integers and token field names. The client must
    // parse either form into the same structs.
    void answerStyle(bool integersAsStrings, bool snakeCaseTokens) {
        service.control("POST", "/_control/answer-style",
                        Json{{"integersAsStrings", integersAsStrings}, {"snakeCaseTokens", snakeCaseTokens}});
    }

    testing::Tarnwickd service;
    testing::AppFixture fixture;
    std::unique_ptr<App> app;
};

TEST_F(RelayApiTest, CatalogueAndTokensReadTheSameInEitherSpelling) {
    // Each pass compares against values from service.ready(), the service's own data, so both
    // encodings must yield identical parsed fields. SCOPED_TRACE tags any failure with the
    // encoding in use.
    for (bool strings : {false, true}) {
        SCOPED_TRACE(strings ? "numeric strings, snake-case tokens" : "numbers, camel-case tokens");
        answerStyle(strings, strings);
        auto relays = app->GetProxies();
        ASSERT_TRUE(relays) << relays.errorText();
        ASSERT_EQ(relays->size(), 2u);
        EXPECT_EQ((*relays)[1].ProxyID, "relay-2");
        EXPECT_EQ((*relays)[1].IPAddress, "127.0.0.3");
        EXPECT_EQ((*relays)[1].Port, service.ready()["relays"][1]["port"].get<int>());
        EXPECT_EQ((*relays)[1].PingPort, service.ready()["relays"][1]["pingPort"].get<int>());
        EXPECT_EQ((*relays)[1].CertificateSHA256, service.ready()["relays"][1]["certificateSha256"]);

        auto tokens = app->GetTokens();
        ASSERT_TRUE(tokens) << tokens.errorText();
        ASSERT_FALSE(tokens->empty());
        EXPECT_GT(tokens->front().ID, 0);
        EXPECT_EQ(tokens->front().ProxyName, "Relay 1");
        EXPECT_EQ(tokens->front().MaxPorts, 2);
        EXPECT_FALSE(tokens->front().ExpiresAt.empty());
        EXPECT_GT(tokens->front().Ports.front().Port, 0);

        auto limits = app->GetUserLimits();
        ASSERT_TRUE(limits);
        EXPECT_EQ(limits->MaxPorts, 10);
        EXPECT_EQ(limits->UsedPorts, 2);  // the demo tunnel
        // 10 allowed minus the 2 the demo tunnel uses gives 8.
        EXPECT_EQ(limits->AvailablePorts, 8);
    }
}

TEST_F(RelayApiTest, FreePortsCanBeTakenAndThenConflict) {
    // The request asks relay-2 for two ports per protocol over tcp and udp, with no exclusions and
    // random choice. Two protocols times two ports gives the four checked below.
    APIFindAvailablePortsRequest request{"relay-2", {"tcp", "udp"}, 2, std::nullopt, true};
    auto found = app->FindAvailablePorts(request);
    ASSERT_TRUE(found) << found.errorText();
    ASSERT_EQ(found->Ports.size(), 4u);
    std::vector<PortSpec> wanted = {found->Ports[0], found->Ports[2]};
    EXPECT_TRUE(app->CheckPorts(wanted, "relay-2")->Available);

    ASSERT_TRUE(app->CreateToken("relay-2", wanted, 2, "24h"));
    // Once the token is created, wanted[0] is taken and tcp 80 is expected to be refused too, so
    // both entries conflict. The first conflict is reported in request order.
    auto checked = app->CheckPorts({wanted[0], PortSpec{"tcp", 80}}, "relay-2");
    ASSERT_TRUE(checked) << checked.errorText();
    EXPECT_FALSE(checked->Available);
    ASSERT_EQ(checked->Conflicts.size(), 2u);
    EXPECT_EQ(checked->Conflicts[0].Port, wanted[0].Port);
    // Taken ports are not offered again, nor excluded ones.
    request.Count = 1;
    request.Protocols = {"tcp"};
    request.Random = false;
    request.ExcludePorts = std::map<std::string, std::vector<int>>{{"tcp", {20000, 20001}}};
    auto next = app->FindAvailablePorts(request);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->Ports.size(), 1u);
    // A non-random search with 20000 and 20001 excluded is expected to start at 20002 or above.
    EXPECT_GE(next->Ports[0].Port, 20002);
    EXPECT_NE(next->Ports[0].Port, wanted[0].Port);
    // 2 from the demo tunnel plus the 2 ports taken by the new token gives 4.
    EXPECT_EQ(app->GetUserLimits()->UsedPorts, 4);

    auto ranges = app->GetPortRanges("relay-2");
    ASSERT_TRUE(ranges) << ranges.errorText();
    ASSERT_TRUE(ranges->Proxy);
    EXPECT_EQ(ranges->Proxy->AllowedPorts.at(0).Protocol, "tcp");
    EXPECT_NE(std::find(ranges->Proxy->AllowedPorts[0].Ports.begin(), ranges->Proxy->AllowedPorts[0].Ports.end(), 25565),
              ranges->Proxy->AllowedPorts[0].Ports.end());
    // Only the status prefix is fixed; the body text after it may vary.
    EXPECT_TRUE(app->GetPortRanges("relay-9").errorText().starts_with("failed to get port ranges with status 404: "));
}

TEST_F(RelayApiTest, SessionsAndTrafficFollowTheTunnel) {
    testing::LoopbackServer echo(testing::LoopbackServer::Kind::TcpEcho);
    // Port 0 is asked for; the port actually given is read back from token->Ports.
    auto token = app->CreateToken("relay-1", {PortSpec{"tcp", 0}}, 1, "1h");
    ASSERT_TRUE(token) << token.errorText();
    ForwardConfig forward;
    forward.ID = "f1";
    forward.Protocol = "tcp";
    forward.ServerPort = token->Ports[0].Port;
    forward.ClientHost = "127.0.0.1";
    forward.ClientPort = echo.port();
    // Client info is set before Connect, and the session checked below reports ClientOS "linux".
    app->proxy().SetClientInfo(app->GetClientInfo());
    ASSERT_TRUE(app->proxy().Connect(token->ProxyAddress, service.ready()["relays"][0]["port"].get<int>(), token->TokenValue));
    ASSERT_TRUE(app->proxy().SendPortConfig({forward}));

    auto active = app->GetActiveSessions();
    ASSERT_TRUE(active) << active.errorText();
    auto mine = std::find_if(active->Sessions.begin(), active->Sessions.end(),
                             [&](const APISession& s) { return s.Port == forward.ServerPort; });
    ASSERT_NE(mine, active->Sessions.end());
    EXPECT_EQ(mine->Status, "active");
    EXPECT_EQ(mine->Protocol, "tcp");
    EXPECT_EQ(mine->ClientAddress, "127.0.0.1:" + std::to_string(echo.port()));
    EXPECT_EQ(mine->ClientOS, "linux");
    ASSERT_TRUE(mine->Proxy);
    EXPECT_EQ(mine->Proxy->ProxyID, "relay-1");
    std::string sessionID = mine->SessionID;

    std::string payload(5000, 'x');
    // A visitor dials the relay's public address at the token's port. The echo target sends back
    // all 5000 bytes, so the closed session should count 5000 in each direction.
    int fd = testing::connectTcp("127.0.0.2", forward.ServerPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(testing::sendAll(fd, payload));
    EXPECT_EQ(testing::receiveExactly(fd, payload.size()), payload);
    ::close(fd);

    auto ping = app->CreateSessionPing({sessionID, 12, true, "", "2026-12-15T10:00:00+01:00", "tray_monitor"});
    ASSERT_TRUE(ping) << ping.errorText();
    EXPECT_TRUE(ping->Success);
    // An unknown session ID must give a 404 error rather than a success with Success false.
    EXPECT_TRUE(app->CreateSessionPing({"sess-999999", std::nullopt, false}).errorText().starts_with(
        "failed to create session ping with status 404: "));

    app->proxy().Disconnect();
    // The service marks the session closed asynchronously after Disconnect, so the test polls
    // instead of reading once.
    ASSERT_TRUE(testing::waitUntil([&] {
        auto session = app->GetSessionByID(sessionID);
        return session && session->Status == "closed";
    }));
    auto closed = app->GetSessionByID(sessionID);
    EXPECT_EQ(closed->BytesSent, 5000);
    EXPECT_EQ(closed->BytesReceived, 5000);
    EXPECT_FALSE(closed->DisconnectedAt.empty());

    auto page = app->GetSessions({{"limit", "1"}, {"status", "closed"}});
    ASSERT_TRUE(page) << page.errorText();
    ASSERT_EQ(page->Sessions.size(), 1u);
    ASSERT_TRUE(page->Pagination);
    EXPECT_EQ(page->Pagination->Limit, 1);
    auto byRelay = app->GetProxySessions("relay-1", {});
    ASSERT_TRUE(byRelay) << byRelay.errorText();
    EXPECT_FALSE(byRelay->Sessions.empty());
    auto stats = app->GetSessionStats({});
    ASSERT_TRUE(stats) << stats.errorText();
    // At least 5000 sent plus 5000 received. GE allows for traffic from other sessions, such as
    // the demo tunnel.
    EXPECT_GE(stats->Total.TotalBytes, 10000);
    auto traffic = app->GetUserStats();
    ASSERT_TRUE(traffic) << traffic.errorText();
    EXPECT_GE(traffic->Stats.TotalBytesUsed, 10000);
    // The same relay counter, read through two endpoints, must agree. Proxies.at(0) is taken to be
    // relay-1's entry.
    EXPECT_EQ(app->GetProxyStats("relay-1")->Stats.TotalBytesSent, traffic->Proxies.at(0).TrafficStatistics.TotalBytesSent);
}

// After Logout the call fails locally with "not authenticated" and no HTTP status. The malformed
// token "a.b.c" then reaches the service, which answers 401, and the sessions error carries an
// UNAUTHORIZED code.
TEST_F(RelayApiTest, CallsWithoutAValidSignInAreRefused) {
    app->Logout();
    EXPECT_EQ(app->GetProxies().errorText(), "not authenticated");
    app->state().SetAuth("a.b.c", "", User{1, "x@y.test"});
    EXPECT_TRUE(app->GetUserLimits().errorText().starts_with("failed to get user limits with status 401: "));
    EXPECT_NE(app->GetActiveSessions().errorText().find("UNAUTHORIZED"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
