// The pieces around the tunnel that need no relay: the latency monitor and its reports, the session id lookup,
// port probes of the stored session, and what re-establishment gives up on and shows again.

#include "connection/latency_monitor.h"
#include "connection/port_probe.h"
#include "connection/reestablish.h"
#include "connection/stored_session.h"
#include "support/app_fixture.h"
#include "support/fake_connection.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Tray stub that records only ping texts. The monitor writes from its own thread while the test
// reads, hence the mutex. pings() returns a copy so that assertions never race with later appends.
class RecordingTray final : public TrayIndicator {
public:
    void SetConnectionState(bool, const std::string&) override {}
    void SetPingText(const std::string& text) override {
        std::lock_guard lock(mu_);
        pings_.push_back(text);
    }
    void SetGameStatus(bool, const std::string&, int) override {}
    void Refresh() override {}
    std::vector<std::string> pings() const {
        std::lock_guard lock(mu_);
        return pings_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> pings_;
};

// The session every test stores has relay "relay-1" and a single tcp port 30001. That pair is what
// the session-id lookup matches against.
SessionData storedSession() {
    SessionData session;
    session.TokenID = 5;
    session.ProxyID = "relay-1";
    session.ProxyIP = "203.0.113.5";
    session.Ports = {{"tcp", 30001}};
    return session;
}

// Builds a one-entry active-session list for the fake API. The lookup tests vary relay and port to
// show that both must match.
APISessionsResponse activeOn(std::string relay, int port, std::string id) {
    APISession listed;
    listed.SessionID = std::move(id);
    listed.ProxyID = std::move(relay);
    listed.Port = port;
    listed.Status = "active";
    return APISessionsResponse{{listed}};
}

// Translations render as the key followed by " name=value" pairs, so tray text can be compared
// literally. The probe succeeds only for host "near", at 12.7 ms. The first report comes after 30
// ms and later ones every 150 ms. The clock always returns the same timestamp.
struct MonitorFixture {
    testing::AppFixture app;
    StateManager state{app.storage};
    testing::FakeConnectionApi api;
    RecordingTray tray;
    LatencyMonitor monitor{LatencyMonitorParts{
        api, state, tray,
        [](std::string_view key, const TranslationParams& params) {
            std::string text(key);
            for (const auto& [name, value] : params) text += " " + name + "=" + value;
            return text;
        },
        [](const std::string& host, int, std::chrono::milliseconds) -> Result<std::chrono::nanoseconds> {
            if (host == "near") return std::chrono::nanoseconds(12'700us);
            return makeError("connection refused");
        },
        [] {
            ConnectionTiming timing;
            timing.pingFirstReport = 30ms;
            timing.pingInterval = 150ms;
            return timing;
        }(),
        [] { return std::string("2026-12-15T10:00:00+01:00"); }}};
};

TEST(LatencyMonitor, ShowsAtOnceReportsLaterAndClearsWhenStopped) {
    MonitorFixture f;
    f.state.SaveSession(storedSession());
    f.api.sessions = activeOn("relay-1", 30001, "sess-9");
    f.monitor.start("near", 7000);
    // Waiting for two reports proves that the interval timer repeats, not only the first report.
    ASSERT_TRUE(testing::waitUntil([&] { return f.api.pings().size() >= 2; }));
    f.monitor.stop();
    auto reports = f.api.pings();
    // The first report looks the session id up and keeps it.
    EXPECT_EQ(f.state.LoadSession()->SessionID, "sess-9");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0].SessionID, "sess-9");
    // 12,700 µs becomes 12, so milliseconds are truncated rather than rounded.
    EXPECT_EQ(reports[0].PingMs, std::optional<std::int64_t>(12));
    EXPECT_TRUE(reports[0].Reachable);
    EXPECT_EQ(reports[0].MeasuredAt, "2026-12-15T10:00:00+01:00");
    EXPECT_EQ(reports[0].Source, "tray_monitor");
    auto pings = f.tray.pings();
    // There is one tray text per measurement, plus the empty text written by stop(), which must
    // come last.
    ASSERT_GE(pings.size(), 3u);
    EXPECT_EQ(pings.front(), "tray.ping.milliseconds value=12");
    EXPECT_EQ(pings.back(), "");
    // Stopped: nothing more is measured or reported.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f.api.pings().size(), reports.size());
}

// Host "far" makes every probe fail, and the failing session list checks that a failed lookup
// withholds its report.
TEST(LatencyMonitor, AnUnreachableRelayIsReportedAsSuch) {
    MonitorFixture f;
    auto session = storedSession();
    session.SessionID = "sess-1";
    f.state.SaveSession(session);
    f.api.sessions = makeError("down");  // the lookup fails: no report
    f.monitor.start("far", 7000);
    // Waiting for the lookup call first shows that the report is held back by the failed lookup,
    // not merely not sent yet.
    ASSERT_TRUE(testing::waitUntil([&] {
        auto calls = f.api.calls();
        return std::count(calls.begin(), calls.end(), "activeSessions") >= 1;
    }));
    EXPECT_TRUE(f.api.pings().empty());
    // Between reports the stored id is used as it is.
    ASSERT_TRUE(testing::waitUntil([&] { return !f.api.pings().empty(); }));
    f.monitor.stop();
    auto report = f.api.pings().front();
    // The stored "sess-1" is sent unchanged, and the probe's error text travels in Error while
    // PingMs stays empty.
    EXPECT_EQ(report.SessionID, "sess-1");
    EXPECT_FALSE(report.PingMs.has_value());
    EXPECT_FALSE(report.Reachable);
    EXPECT_EQ(report.Error, "connection refused");
    // An unreachable relay shows the unavailable key with no parameters, unlike the milliseconds
    // key used on success.
    EXPECT_EQ(f.tray.pings().front(), "tray.ping.unavailable");
}

// A relay or port mismatch, or a session without ports, still succeeds but with an empty id. Only
// a failing list call is an error, and its text passes through unchanged.
TEST(StoredSession, TheServiceIdIsFoundByRelayAndPort) {
    testing::AppFixture app;
    StateManager state(app.storage);
    testing::FakeConnectionApi api;
    struct Case {
        std::string name;
        SessionData session;
        Result<APISessionsResponse> listed;
        std::string error;
        std::string id;
    };
    auto noPorts = storedSession();
    noPorts.Ports.clear();
    for (const auto& c : std::vector<Case>{
             {"found", storedSession(), activeOn("relay-1", 30001, "sess-2"), "", "sess-2"},
             {"another relay", storedSession(), activeOn("relay-2", 30001, "sess-2"), "", ""},
             {"another port", storedSession(), activeOn("relay-1", 30009, "sess-2"), "", ""},
             {"nothing to look for", noPorts, activeOn("relay-1", 30001, "sess-2"), "", ""},
             {"the list fails", storedSession(), Result<APISessionsResponse>(makeError("down")), "down", ""},
         }) {
        SCOPED_TRACE(c.name);
        api.sessions = c.listed;
        auto resolved = resolveStoredSessionID(api, state, c.session);
        if (!c.error.empty()) {
            EXPECT_EQ(resolved.errorText(), c.error);
            continue;
        }
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->SessionID, c.id);
    }
    // Every case after "found" returned an empty id, yet the state still holds "sess-2". A lookup
    // that finds nothing does not clear an id saved earlier.
    EXPECT_EQ(state.LoadSession()->SessionID, "sess-2");
}

// The checks run in order: no stored session, then a session missing from the list, then a failed
// list call, whose text is wrapped with a prefix. Query probe types ending in "-a2s" are sent as
// the matching "-game" type, while "generic-udp" passes through as it is.
TEST(PortProbes, QueryProbesFallBackToTheGamePortAndNeedARegisteredSession) {
    testing::AppFixture app;
    StateManager state(app.storage);
    testing::FakeConnectionApi api;
    PortProbes probes(api, state);
    EXPECT_EQ(probes.start("generic-tcp").errorText(), "no active session");
    state.SaveSession(storedSession());
    api.sessions = APISessionsResponse{};
    EXPECT_EQ(probes.start("generic-tcp").errorText(),
              "active session is not registered yet; try again in a few seconds");
    api.sessions = makeError("down");
    EXPECT_EQ(probes.start("generic-tcp").errorText(), "failed to resolve active session: down");
    api.sessions = activeOn("relay-1", 30001, "sess-4");
    for (auto [asked, sent] : std::vector<std::pair<std::string, std::string>>{
             {"rust-a2s", "rust-game"}, {"valheim-a2s", "valheim-game"}, {"generic-udp", "generic-udp"}}) {
        auto job = probes.start(asked);
        ASSERT_TRUE(job) << job.errorText();
        EXPECT_EQ(job->SessionID, "sess-4");
        EXPECT_EQ(job->ProbeType, sent);
    }
    // get() rejects an empty probe id before any lookup. The fake answers with a job carrying the
    // requested id.
    EXPECT_EQ(probes.get("").errorText(), "probe ID is required");
    EXPECT_EQ(probes.get("probe-1")->ProbeID, "probe-1");
}

// Token and port-configuration markers are recognised anywhere in the text, for example after an
// "auth failed: " prefix. Plain network failures are classed as non-permanent.
TEST(Reestablishment, TokenAndConfigurationErrorsArePermanent) {
    for (auto [text, permanent] : std::vector<std::pair<std::string, bool>>{
             {"auth failed: TOKEN_EXPIRED", true},
             {"INVALID_TOKEN: unknown token", true},
             {"no proxy connection state", true},
             {"PORT_CONFIG_REFUSED: 30001", true},
             {"PORT_NOT_ALLOWED", true},
             {"INVALID_PORT_CONFIG", true},
             {"heartbeat timeout", false},
             {"connection reset by peer", false},
         }) {
        EXPECT_EQ(isPermanentTunnelError(text), permanent) << text;
    }
}

// A restored result needs both a stored session and at least one forward. The server and client
// ports come from the first forward. Each forward becomes an externalAddresses entry labelled by
// protocol (tcp "Java", udp "Voice Chat"), although both forwards carry the same last field. The
// token text itself never appears in the output.
TEST(Reestablishment, TheRestoredResultComesFromTheSessionAndTheForwards) {
    SessionData session = storedSession();
    session.ProxyName = "Frankfurt";
    session.ProxyCountry = "DE";
    session.ProxyPort = 7000;
    session.Token = "secret";
    session.ExpiresAt = "2026-12-16T10:00:00Z";
    std::vector<ForwardConfig> forwards = {{"f1", "tcp", 30001, "127.0.0.1", 25565, true, "java"},
                                           {"f2", "udp", 30002, "127.0.0.1", 24454, true, "java"}};
    EXPECT_FALSE(restoredQuickConnectResult(std::nullopt, forwards));
    EXPECT_FALSE(restoredQuickConnectResult(session, {}));
    auto result = restoredQuickConnectResult(session, forwards);
    ASSERT_TRUE(result);
    EXPECT_EQ(encodeForPage(*result).dump(),
              R"({"success":true,"proxyId":"relay-1","proxyName":"Frankfurt","proxyIp":"203.0.113.5","proxyPort":7000,)"
              R"("proxyCountry":"DE","serverPort":30001,"minecraftPort":25565,"externalAddress":"203.0.113.5:30001",)"
              R"("externalAddresses":[{"label":"Java","protocol":"tcp","address":"203.0.113.5:30001","host":"203.0.113.5",)"
              R"("port":30001,"clientPort":25565},{"label":"Voice Chat","protocol":"udp","address":"203.0.113.5:30002",)"
              R"("host":"203.0.113.5","port":30002,"clientPort":24454}],"tokenId":5,"expiresAt":"2026-12-16T10:00:00Z",)"
              R"("usedExistingToken":true})");
}

}  // namespace
}  // namespace tarnwick
