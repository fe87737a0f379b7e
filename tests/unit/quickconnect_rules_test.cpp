// The pure rules of quick connect: relay choice, target binding, labels, token lifetimes and the same-client check.

#include "connection/quickconnect_targets.h"
#include "connection/relay_choice.h"
#include "connection/session_match.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The id is also the address the fake probe looks up; clients feeds the load penalty.
APIProxyInfo relay(std::string id, std::int64_t clients = 0, std::string status = "online") {
    APIProxyInfo info;
    info.ProxyID = id;
    info.IPAddress = id;  // the fake probe below reads the latency from the address
    info.Port = 7000;
    info.Status = std::move(status);
    info.ConnectedClients = clients;
    return info;
}

// Each host gets a fixed latency, and any host missing from the map fails with "connection
// refused".
RttProbe fixedLatencies(std::map<std::string, std::chrono::milliseconds> latency) {
    return [latency](const std::string& host, int, std::chrono::milliseconds) -> Result<std::chrono::nanoseconds> {
        auto it = latency.find(host);
        if (it == latency.end()) return makeError("connection refused");
        return std::chrono::nanoseconds(it->second);
    };
}

// Weight is 1/(score in ms + 1), so a weighs 1/31 and b 1/46. a's share is 46/77, about 0.597,
// which is why a draw of 0.59 gives a and 0.61 gives b. c at 52 ms falls outside the window.
TEST(RelayChoice, OnlyRelaysWithinTheLatencyWindowAreCandidates) {
    QuickConnectProbeConfig config;
    auto probe = fixedLatencies({{"a", 30ms}, {"b", 45ms}, {"c", 52ms}});
    // The relays are passed in reverse order; the result must still come back sorted, with the
    // offline d left out.
    auto results = probeQuickConnectProxies({relay("c"), relay("b"), relay("a"), relay("d", 0, "offline")}, config, probe);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 3u);  // the offline relay is not probed
    auto shortlist = shortlistQuickConnectProbeResults(*results, config);
    ASSERT_TRUE(shortlist);
    ASSERT_EQ(shortlist->size(), 2u);
    EXPECT_EQ((*shortlist)[0].Proxy.ProxyID, "a");
    EXPECT_EQ((*shortlist)[1].Proxy.ProxyID, "b");
    // The draw walks the shortlist by weight (1/31 and 1/46): the low end takes a, the high end b, never c.
    for (auto [draw, expected] : std::vector<std::pair<double, std::string>>{{0.0, "a"}, {0.59, "a"}, {0.61, "b"}, {0.999, "b"}}) {
        auto chosen = findBestQuickConnectProxy({relay("a"), relay("b"), relay("c")}, config, probe, [draw] { return draw; });
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->chosen.Proxy.ProxyID, expected) << draw;
    }
}

// Each client adds 8 ms up to a cap of 80 ms: 20 clients would give 160 ms, so the score is 10 +
// 80 = 90 ms and the weight 1/91.
TEST(RelayChoice, LoadPenaltyIsCappedAndTiesGoByRelayId) {
    QuickConnectProbeConfig config;
    auto busy = probeQuickConnectRelay(relay("a", 20), config, fixedLatencies({{"a", 10ms}}));
    EXPECT_EQ(busy.MedianRTT, 10ms);
    EXPECT_EQ(busy.Score, 90ms);  // 20 clients x 8 ms would be 160 ms; the cap is 80 ms
    EXPECT_DOUBLE_EQ(busy.Weight, 1.0 / 91);

    // With equal 5 ms scores, the order falls back to the relay id, so m comes before z.
    auto tied = probeQuickConnectProxies({relay("z"), relay("m")}, config, fixedLatencies({{"z", 5ms}, {"m", 5ms}}));
    ASSERT_TRUE(tied);
    EXPECT_EQ((*tied)[0].Proxy.ProxyID, "m");
    EXPECT_EQ((*tied)[1].Proxy.ProxyID, "z");
}

TEST(RelayChoice, UnreachableAndMissingRelaysAreNamed) {
    QuickConnectProbeConfig config;
    auto none = fixedLatencies({});
    // With every attempt refused, all 3 attempts fail and the probe's own error text is kept.
    auto down = probeQuickConnectRelay(relay("a"), config, none);
    EXPECT_EQ(down.FailedAttempts, 3);
    EXPECT_EQ(down.Error, "connection refused");
    // Online relays that cannot be reached and a list with none online fail with different texts.
    EXPECT_EQ(findBestQuickConnectProxy({relay("a")}, config, none, [] { return 0.5; }).errorText(),
              "no reachable proxies available");
    EXPECT_EQ(findBestQuickConnectProxy({relay("a", 0, "maintenance")}, config, none, [] { return 0.5; }).errorText(),
              "no online proxies available");
    EXPECT_EQ(chooseQuickConnectProbeResult({}, [] { return 0.5; }).errorText(), "no candidate proxies available");
    // An even number of successes takes the mean of the middle two.
    QuickConnectProbeResult even;
    // Sorted, the attempts are 10, 20, 30 and 40 ms, so the median is (20 + 30) / 2 = 25 ms and
    // the best is 10 ms.
    even.AttemptRTTs = {40ms, 10ms, 20ms, 30ms};
    scoreQuickConnectProbe(even, config);
    EXPECT_EQ(even.MedianRTT, 25ms);
    EXPECT_EQ(even.BestRTT, 10ms);
}

TEST(QuickConnectTargets, PortsAreAskedForOnlyWhereNoneIsRequested) {
    std::vector<QuickConnectTarget> targets = {{"", 25565, "TCP", "java", "", 25565}, {"", 24454, "udp", "java", "", 0}};
    auto normalized = normalizeQuickConnectTargets(targets);
    ASSERT_TRUE(normalized);
    EXPECT_EQ((*normalized)[0].host, "127.0.0.1");
    EXPECT_EQ((*normalized)[0].protocol, "tcp");
    // Only targets without an external port need one from the service: here just the voice target,
    // so one udp port.
    auto [protocols, count] = quickConnectPortsWanted(*normalized);
    EXPECT_EQ(protocols, std::vector<std::string>{"udp"});
    EXPECT_EQ(count, 1);

    // The java target keeps its requested 25565, and the voice target takes the free udp 31000.
    auto bound = bindQuickConnectTargetsToPorts(*normalized, {{"udp", 31000}});
    ASSERT_TRUE(bound);
    EXPECT_EQ((*bound)[0].serverPort, 25565);
    EXPECT_EQ((*bound)[1].serverPort, 31000);
    // A tcp answer cannot serve the udp target, so binding fails with that protocol named.
    EXPECT_EQ(bindQuickConnectTargetsToPorts(*normalized, {{"tcp", 31000}}).errorText(), "no available udp ports");

    // A token fits when every target finds its own port of the right protocol.
    EXPECT_TRUE(bindQuickConnectTargetsToTokenPorts(*normalized, {{"tcp", 25565}, {"UDP", 40000}}));
    // 25566 fails because the java target asked for 25565 as its public port; protocols match
    // without case, as "UDP" shows above.
    EXPECT_FALSE(bindQuickConnectTargetsToTokenPorts(*normalized, {{"tcp", 25566}, {"udp", 40000}}));
    EXPECT_FALSE(bindQuickConnectTargetsToTokenPorts(*normalized, {{"tcp", 25565}}));

    // A target port of 0 is rejected, an external port above 65535 such as 70000 is rejected, and
    // an empty list is refused.
    EXPECT_EQ(normalizeQuickConnectTargets({{"", 0, "tcp"}}).errorText(), "invalid target port");
    EXPECT_EQ(normalizeQuickConnectTargets({{"", 1, "tcp", "", "", 70000}}).errorText(), "invalid external port");
    EXPECT_EQ(normalizeQuickConnectTargets({}).errorText(), "no targets configured");
}

TEST(QuickConnectTargets, LabelsAddressesAndTokenLifetimes) {
    struct Case {
        QuickConnectTarget target;
        std::string label;
    };
    // An explicit label wins. Otherwise the ports 19132, 24454 and 25565 are named, a javaw
    // process is named Java whatever its case, and any other target falls back to its protocol in
    // upper case.
    for (const auto& c : std::vector<Case>{{{"", 19132, "udp"}, "Bedrock"},
                                           {{"", 24454, "udp"}, "Voice Chat"},
                                           {{"", 25565, "tcp"}, "Java"},
                                           {{"", 25570, "tcp", "JavaW.exe"}, "Java"},
                                           {{"", 7777, "udp"}, "UDP"},
                                           {{"", 7777, "tcp", "", "Game"}, "Game"}}) {
        EXPECT_EQ(quickConnectAddressLabel(c.target), c.label) << c.target.port;
    }
    // The address is the relay's host with the server port (31001); clientPort keeps the target's
    // local port (25565).
    auto addresses = buildQuickConnectAddresses("203.0.113.5", {{{"127.0.0.1", 25565, "tcp", "java"}, 31001}});
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(encodeRecord(addresses[0]).dump(),
              R"({"label":"Java","protocol":"tcp","address":"203.0.113.5:31001","host":"203.0.113.5","port":31001,"clientPort":25565})");

    for (auto [slug, duration] : std::vector<std::pair<std::string, std::string>>{
             {"PRO", "4320h"}, {"promax", "876000h"}, {"promax-game", "876000h"}, {"free", "24h"}, {"", "24h"}}) {
        // Both promax and promax-game map to 876000h; unknown and empty slugs get 24h.
        EXPECT_EQ(quickConnectTokenDuration(slug), duration) << slug;
    }
}

TEST(SessionMatch, ThreeEqualIdentityFieldsAndMatchingPurposeMakeTheSameClient) {
    // These identity fields are what our client reports, and each is compared with the same field
    // of the session.
    std::map<std::string, std::string> ours = {{"client_name", "Tarnwick Client"}, {"client_type", "gui"},
                                               {"client_os", "linux"},            {"client_arch", "amd64"},
                                               {"client_purpose", "java"},        {"client_version", "1.4.2"}};
    APISession session;
    session.ClientName = "Tarnwick Client";
    session.ClientType = "gui";
    session.ClientOS = "linux";
    session.ClientArch = "amd64";
    session.ClientPurpose = "java";
    session.ClientVersion = "1.4.2";
    EXPECT_TRUE(isSameClientSession(ours, session));
    auto other = session;
    // A different purpose alone makes it another client, even with every identity field equal.
    other.ClientPurpose = "RustDedicated";
    EXPECT_FALSE(isSameClientSession(ours, other));
    auto sparse = APISession{};
    sparse.ClientName = "Tarnwick Client";
    sparse.ClientType = "gui";
    EXPECT_FALSE(isSameClientSession(ours, sparse));  // fewer than three pairs to compare
    // One differing identity field, the OS here, is enough to reject the match.
    auto windows = session;
    windows.ClientOS = "windows";
    EXPECT_FALSE(isSameClientSession(ours, windows));
}

}  // namespace
}  // namespace tarnwick
