// Quick connect's relay and token choice against scripted service answers: reuse, stale tokens, reserved tokens,
// forced tokens and the ports asked for.

#include "connection/quickconnect_choice.h"
#include "support/fake_connection.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The relay id doubles as its address, so the latency table in probing() can look each relay up by
// host; the status defaults to online.
APIProxyInfo relay(std::string id, std::string status = "online") {
    APIProxyInfo info;
    info.ProxyID = id;
    info.IPAddress = id;  // the probe below reads the latency from the address
    info.Port = 7000;
    info.Status = std::move(status);
    return info;
}

// Every token is made active, and its value comes from the id, so id 1 gives "t-1"; the ports and
// the cloud server reservation come from each case.
Token token(std::int64_t id, std::string relayID, std::vector<PortSpec> ports, bool reserved = false) {
    Token t;
    t.ID = id;
    t.TokenValue = "t-" + std::to_string(id);
    t.ProxyID = std::move(relayID);
    t.Ports = std::move(ports);
    t.IsActive = true;
    t.ReservedByCloudServer = reserved;
    return t;
}

// Relays a, b and c answer in 30, 60 and 10 ms, and any other host is refused. The draw always
// returns 0.0, so when the relay is left to the draw the cases expect a.
RelayProbing probing() {
    std::map<std::string, std::chrono::milliseconds> latency = {{"a", 30ms}, {"b", 60ms}, {"c", 10ms}};
    RttProbe probe = [latency](const std::string& host, int, std::chrono::milliseconds) -> Result<std::chrono::nanoseconds> {
        auto it = latency.find(host);
        if (it == latency.end()) return makeError("connection refused");
        return std::chrono::nanoseconds(it->second);
    };
    return RelayProbing{QuickConnectProbeConfig{}, probe, [] { return 0.0; }};
}

// Targets are built as host, port, protocol, process name, label and external port. Only
// javaOnItsOwnPort asks for a public port of its own (25565), so no free port is requested for its
// protocol.
const QuickConnectTarget java{"127.0.0.1", 25565, "tcp", "java", "", 0};
const QuickConnectTarget voice{"127.0.0.1", 24454, "udp", "java", "", 0};
const QuickConnectTarget javaOnItsOwnPort{"127.0.0.1", 25565, "tcp", "java", "", 25565};

// Each case gives the fake service's relays and tokens, then the arguments of the call, then what
// the choice and the fake's records must show.
struct ChoiceCase {
    std::string name;
    std::vector<APIProxyInfo> relays;
    std::vector<Token> tokens;
    // "random" leaves the relay to probing; any other value names one relay, which must exist and
    // be online.
    std::string proxyID;
    bool force = false;
    std::vector<QuickConnectTarget> targets;
    bool single = true;
    // This is what the fake answers to a free port request, listed per protocol.
    std::map<std::string, std::vector<int>> freePorts;

    std::string error;  // empty: a choice is expected
    std::string chosenRelay;
    std::int64_t reusedToken = 0;  // 0: a new token
    // The bound list is compared with both the created token's Ports and the choice's bound
    // entries, in target order.
    std::vector<PortSpec> bound;   // (protocol, public port) per target
    // These are the ids of the tokens the fake records as deleted, for example a token given back
    // because its relay went offline.
    std::vector<std::int64_t> deleted;
    std::vector<std::string> askedProtocols;  // of the free port request, when one is made
};

// A token is reused in five cases and a new one is created in six; the remaining six end in an
// error.
TEST(QuickConnectChoice, RelayAndTokenForEachSituation) {
    // Here only a and b are online; a is the nearer at 30 ms against 60 ms.
    const std::vector<APIProxyInfo> onlineAB = {relay("a"), relay("b")};
    for (const auto& c : std::vector<ChoiceCase>{
             {"a token with a port of the protocol is used again", onlineAB, {token(1, "b", {{"udp", 1}, {"tcp", 30001}})},
              "random", false, {java}, true, {}, "", "b", 1, {{"tcp", 30001}}, {}, {}},
             {"a token on another relay than the one asked for is not used", onlineAB, {token(1, "a", {{"tcp", 30001}})},
              "b", false, {java}, true, {{"tcp", {31000}}}, "", "b", 0, {{"tcp", 31000}}, {}, {"tcp"}},
             {"a token of the other protocol is not used", onlineAB, {token(1, "a", {{"udp", 30001}})},
              "random", false, {java}, true, {{"tcp", {31000}}}, "", "a", 0, {{"tcp", 31000}}, {}, {"tcp"}},
             {"a forced call makes a new token on the nearest relay", onlineAB, {token(1, "b", {{"tcp", 30001}})},
              "random", true, {java}, true, {{"tcp", {31000}}}, "", "a", 0, {{"tcp", 31000}}, {}, {"tcp"}},
             {"a token of an offline relay is given back and another relay chosen",
              {relay("a"), relay("c", "maintenance")}, {token(1, "c", {{"tcp", 30001}})},
              "random", false, {java}, true, {{"tcp", {31000}}}, "", "a", 0, {{"tcp", 31000}}, {1}, {"tcp"}},
             {"a token of the offline relay asked for is given back with an error",
              {relay("a"), relay("c", "maintenance")}, {token(1, "c", {{"tcp", 30001}})},
              "c", false, {java}, true, {}, "selected proxy is offline", "", 0, {}, {1}, {}},
             {"a token a cloud server holds is not taken", onlineAB, {token(1, "a", {{"tcp", 30001}}, true)},
              "random", false, {java}, true, {}, "QUICK_CONNECT_TOKEN_RESERVED", "", 0, {}, {}, {}},
             {"an unknown relay", onlineAB, {}, "z", false, {java}, true, {}, "selected proxy not found", "", 0, {}, {}, {}},
             {"an offline relay asked for without a token on it", {relay("a"), relay("c", "offline")}, {},
              "c", false, {java}, true, {}, "selected proxy is offline", "", 0, {}, {}, {}},
             {"no relay at all", {}, {}, "random", false, {java}, true, {}, "no proxies available", "", 0, {}, {}, {}},
             {"no relay online", {relay("a", "offline")}, {}, "random", false, {java}, true, {},
              "no online proxies available", "", 0, {}, {}, {}},
             {"no free port", onlineAB, {}, "random", false, {java}, true, {}, "no available ports", "", 0, {}, {}, {"tcp"}},
             {"a requested public port is kept and only the other protocol asked for", onlineAB, {},
              "random", false, {javaOnItsOwnPort, voice}, false, {{"udp", {32000}}}, "", "a", 0,
              {{"tcp", 25565}, {"udp", 32000}}, {}, {"udp"}},
             {"a multi-port token is used when every target finds a port on it", onlineAB,
              {token(1, "a", {{"tcp", 30001}}), token(2, "b", {{"udp", 40000}, {"tcp", 30002}})},
              "random", false, {java, voice}, false, {}, "", "b", 2, {{"tcp", 30002}, {"udp", 40000}}, {}, {}},
             {"a token meant for this game's address comes before an earlier one", onlineAB,
              {token(1, "a", {{"tcp", 30001}}), token(2, "b", {{"tcp", 30002, "127.0.0.1:25565"}})},
              "random", false, {java}, true, {}, "", "b", 2, {{"tcp", 30002}}, {}, {}},
             {"a port meant for another game's address is left to it", onlineAB,
              {token(1, "a", {{"tcp", 30001, "127.0.0.1:34197"}})},
              "random", false, {java}, true, {{"tcp", {31000}}}, "", "a", 0, {{"tcp", 31000}}, {}, {"tcp"}},
             {"too few free ports of a protocol", onlineAB, {}, "random", false, {java, voice}, false,
              {{"tcp", {31000}}}, "no available udp ports", "", 0, {}, {}, {"tcp", "udp"}},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fake, so the deletes, creates and port requests it records belong
        // to that case alone.
        testing::FakeConnectionApi api;
        api.relayList = c.relays;
        api.tokenList = c.tokens;
        api.freePorts = c.freePorts;
        auto choice = chooseQuickConnectToken(api, probing(), c.proxyID, c.force, c.targets, c.single);
        // Deletions are checked before the error branch because the offline relay that was asked
        // for still gives back its token and then fails.
        EXPECT_EQ(api.deleted(), c.deleted);
        auto requests = api.portRequests();
        // An empty askedProtocols means no free port request may be made at all, as when a token
        // is reused or the call fails before ports are needed.
        if (c.askedProtocols.empty()) {
            EXPECT_TRUE(requests.empty());
        } else {
            // At most one request is made, listing each protocol that still needs ports; in the
            // last case that is tcp and udp, and the short udp answer yields the error.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].Protocols, c.askedProtocols);
            EXPECT_TRUE(requests[0].Random);
        }
        if (!c.error.empty()) {
            EXPECT_EQ(choice.errorText(), c.error);
            // No failure may leave a new token behind on the service.
            EXPECT_TRUE(api.created().empty());
            continue;
        }
        ASSERT_TRUE(choice) << choice.errorText();
        EXPECT_EQ(choice->relay.ProxyID, c.chosenRelay);
        // The created flag is true exactly when no token was reused.
        EXPECT_EQ(choice->created, c.reusedToken == 0);
        if (c.reusedToken != 0) {
            EXPECT_EQ(choice->token.ID, c.reusedToken);
            EXPECT_TRUE(api.created().empty());
        } else {
            // A new token is created once, on the chosen relay, and its MaxPorts equals the number
            // of bound ports; the java and voice case gives 2.
            ASSERT_EQ(api.created().size(), 1u);
            EXPECT_EQ(api.created()[0].token.ProxyID, c.chosenRelay);
            EXPECT_EQ(api.created()[0].token.Ports, c.bound);
            EXPECT_EQ(api.created()[0].token.MaxPorts, static_cast<std::int64_t>(c.bound.size()));
        }
        std::vector<PortSpec> bound;
        // The (protocol, server port) pairs are rebuilt from the choice so that they can be
        // compared with the case's expected list.
        for (const auto& entry : choice->bound) bound.push_back({entry.target.protocol, entry.serverPort});
        EXPECT_EQ(bound, c.bound);
    }
}

// Each failing service call is reported under its own prefix; the port request says "port" for one
// target and "ports" for more than one.
TEST(QuickConnectChoice, ServiceFailuresAreNamed) {
    testing::FakeConnectionApi noRelays;
    // Here the relay list itself is an error result, so the call fails before any tokens are read.
    noRelays.relayList = makeError("boom");
    EXPECT_EQ(chooseQuickConnectToken(noRelays, probing(), "random", false, {java}, true).errorText(),
              "failed to get proxies: boom");

    testing::FakeConnectionApi noTokens;
    noTokens.relayList = std::vector<APIProxyInfo>{relay("a")};
    noTokens.tokenList = makeError("down");
    EXPECT_EQ(chooseQuickConnectToken(noTokens, probing(), "random", false, {java}, true).errorText(),
              "failed to get tokens: down");

    testing::FakeConnectionApi noPorts;
    noPorts.relayList = std::vector<APIProxyInfo>{relay("a")};
    noPorts.findPortsAnswer = makeError("full");
    EXPECT_EQ(chooseQuickConnectToken(noPorts, probing(), "random", false, {java}, true).errorText(),
              "failed to find available port: full");
    // The same failing answer as above, with two targets and single set to false, takes the plural
    // wording.
    EXPECT_EQ(chooseQuickConnectToken(noPorts, probing(), "random", false, {java, voice}, false).errorText(),
              "failed to find available ports: full");

    // The service's own refusal of a new token is handed on as it is.
    testing::FakeConnectionApi refused;
    refused.relayList = std::vector<APIProxyInfo>{relay("a")};
    refused.freePorts = {{"tcp", {31000}}};
    // The refusal carries the service's own code and text, and the choice returns it without a
    // prefix.
    refused.createAnswer = makeError("PORT_LIMIT_EXCEEDED: 3 of 3 ports in use");
    EXPECT_EQ(chooseQuickConnectToken(refused, probing(), "random", false, {java}, true).errorText(),
              "PORT_LIMIT_EXCEEDED: 3 of 3 ports in use");
}

// A new token's lifetime follows the plan: the plan record's slug is read first, then the snapshot
// slug. With "free" and "pro" the result is 24h, so the plan record wins. A missing plan or a
// failed request gives 24h.
TEST(QuickConnectChoice, NewTokensLiveAsLongAsThePlanAllows) {
    // An empty slug leaves the matching record unset, so the absent-record paths are exercised as
    // well.
    auto planWithSlug = [](std::string slug, std::string snapshotSlug) {
        GetUserPlanResponse response;
        if (!slug.empty()) response.PlanRecord = Plan{};
        if (!slug.empty()) response.PlanRecord->Slug = slug;
        if (!snapshotSlug.empty()) {
            response.UserPlanRecord = UserPlan{};
            response.UserPlanRecord->Snapshot.Slug = snapshotSlug;
        }
        return response;
    };
    struct Case {
        Result<GetUserPlanResponse> plan;
        std::string duration;
    };
    for (const auto& c : std::vector<Case>{
             {planWithSlug("PRO", ""), "4320h"},
             {planWithSlug("", "promax-game"), "876000h"},
             {planWithSlug("free", "pro"), "24h"},
             {planWithSlug("", ""), "24h"},
             {Result<GetUserPlanResponse>(makeError("unavailable")), "24h"},
         }) {
        testing::FakeConnectionApi api;
        api.plan = c.plan;
        EXPECT_EQ(quickConnectTokenDurationFor(api), c.duration);
    }
}

// A rollback deletes only when the token id is nonzero and the user is signed in.
TEST(QuickConnectChoice, RollbackNeedsATokenAndASignedInUser) {
    testing::FakeConnectionApi api;
    // A zero id must do nothing whatever the sign-in state; the check at 208 covers this call and
    // the signed-out one together.
    rollbackQuickConnectToken(api, 0);
    api.isSignedIn = false;
    rollbackQuickConnectToken(api, 7);
    EXPECT_TRUE(api.deleted().empty());
    api.isSignedIn = true;
    // Once signed in, the same id 7 is deleted exactly once.
    rollbackQuickConnectToken(api, 7);
    EXPECT_EQ(api.deleted(), std::vector<std::int64_t>{7});
}

}  // namespace
}  // namespace tarnwick
