/*
 * Tests the API health monitor against a fake HTTP client and a recorded internet probe. The cases
 * cover how ping results classify as online, maintenance or offline, when it fails over from
 * primary to secondary, when it emits events, which request deadlines it uses, and how it stops.
 * Rig wires every APIHealthOptions hook to recorders that share one mutex. Two custom clients let
 * a test act in the middle of a request or hang until cancelled. The file also checks
 * internet-target parsing and the loopback TCP connect helper.
 */
#include "core/build_settings.h"
#include "core/config/region_runtime.h"
#include "core/health/api_health.h"
#include "platform/tcp_connect.h"
#include "support/app_fixture.h"
#include "support/fake_http_client.h"
#include "support/log_capture.h"
#include "core/text.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpClient;
using testing::waitUntil;

const std::string A = "https://a.test";
const std::string B = "https://b.test";

std::string ping(const std::string& base) { return base + "/api/v1/ping"; }

// A region runtime, a fake API and recorders for what the monitor does to the application around it.
struct Rig {
    // The region reads its endpoints from API_BASE_URLS_EU, primary first. By default A is checked
    // first and B is the failover.
    explicit Rig(std::string urls = A + "," + B)
        : region("eu", fixedEnvironment({{"API_BASE_URLS_EU", urls}})) {}

    APIHealthOptions options(std::shared_ptr<HttpClient> client = nullptr) {
        APIHealthOptions o;
        o.baseURL = region.CurrentConfig()->APIBaseURL;
        // A null client falls back to the rig's shared fake. A custom client's traffic reaches the
        // fake's recorded requests only if it forwards there.
        o.httpClient = client ? client : http;
        o.currentConfig = [this] { return region.CurrentConfig(); };
        // As the application does: only while the checked record is still the one in force.
        o.applyFailover = [this](const Config& checked, std::string_view failed, std::string_view next) {
            auto current = region.CurrentConfig();
            // Comparing the record's address, not just its URL, refuses a failover whenever any
            // newer config was published since the check, even one with identical content.
            if (current.get() != &checked || current->APIBaseURL != failed) return false;
            Config updated = *current;
            updated.APIBaseURL = std::string(next);
            region.Publish(std::move(updated));
            std::lock_guard lock(mu);
            failovers.emplace_back(failed, next);
            return true;
        };
        o.localize = [](std::string_view key) { return "text of " + std::string(key); };
        o.emit = [this](const Json& payload) {
            std::lock_guard lock(mu);
            events.push_back(payload);
        };
        o.internetTargets = {{"192.0.2.1", 53}, {"192.0.2.2", 53}};
        // Each probed target is recorded as host:port. With internet false every probe fails, so
        // offline cases see all targets tried.
        o.connect = [this](const InternetTarget& target, std::chrono::milliseconds, std::stop_token) -> Status {
            std::lock_guard lock(mu);
            tried.push_back(target.text());
            if (internet) return {};
            return makeError("network is unreachable");
        };
        // A fixed clock, so every LastCheck string and lastCheck event field the tests compare is
        // the same.
        o.now = [] { return std::chrono::sys_days{std::chrono::December / 15 / 2026} + 2h + 44min + 56s; };
        // The first request after start or after an endpoint change gets 5 ms, later ones 10 ms.
        // The deadline test reads these back from the recorded requests.
        o.timings.firstRequestDeadline = 5ms;
        o.timings.requestDeadline = 10ms;
        return o;
    }

    // Returns a copy under the lock, so callers never iterate events while the monitor appends.
    std::vector<Json> eventList() {
        std::lock_guard lock(mu);
        return events;
    }

    RegionRuntime region;
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::mutex mu;
    std::vector<Json> events;
    std::vector<std::pair<std::string, std::string>> failovers;
    std::vector<std::string> tried;
    bool internet = true;
};

TEST(APIHealth, Classification) {
    struct Case {
        std::string name;
        std::optional<int> primary, secondary;  // ping status; nothing for a transport error
        bool internet;
        bool startOnSecondary;
        std::string status;
        bool hasInternet;
        std::string finalURL;
    };
    // Worked case "fails over to the secondary": A answers 503 and B answers 200. The monitor
    // publishes B, records one failover, and reports online with B as its base URL.
    for (const auto& c : std::vector<Case>{
             {"primary answers", 200, 200, true, false, "online", true, A},
             {"fails over to the secondary", 503, 200, true, false, "online", true, B},
             {"both down, internet up", 503, std::nullopt, true, false, "maintenance", true, A},
             {"nothing after the secondary", 200, 503, true, true, "maintenance", true, B},
             {"no network at all", std::nullopt, std::nullopt, false, false, "offline", false, A},
         }) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.primary) rig.http->respond(ping(A), *c.primary);
        if (c.secondary) rig.http->respond(ping(B), *c.secondary);
        rig.internet = c.internet;
        // Publishing B first makes B the checked endpoint. With B at 503 there is no further
        // endpoint, so the result is maintenance and no failover happens.
        if (c.startOnSecondary) {
            Config config = *rig.region.CurrentConfig();
            config.APIBaseURL = B;
            rig.region.Publish(config);
        }
        APIHealthService health(rig.options());
        health.checkHealth();

        auto status = health.GetCurrentStatus();
        EXPECT_EQ(status.Status, c.status);
        EXPECT_EQ(status.HasInternet, c.hasInternet);
        // The rig's localizer just prefixes "text of " to the status's message key.
        EXPECT_EQ(status.Message, "text of " + apiHealthMessageKey(c.status));
        EXPECT_EQ(status.LastCheck, "2026-12-15T02:44:56Z");
        EXPECT_EQ(health.baseURL(), c.finalURL);
        EXPECT_EQ(rig.region.CurrentConfig()->APIBaseURL, c.finalURL);
        // Exactly one failover is expected when the final URL differs from the URL the check
        // started on, and none otherwise.
        EXPECT_EQ(rig.failovers.size(), c.finalURL != (c.startOnSecondary ? B : A) ? 1u : 0u);
        // The targets are tried in order until one answers.
        if (c.status == "offline") {
            // With no network both probes fail, so both are recorded in list order.
            EXPECT_EQ(rig.tried, (std::vector<std::string>{"192.0.2.1:53", "192.0.2.2:53"}));
        }
        if (c.status == "maintenance") {
            // In maintenance the first probe succeeds, so probing stops there.
            EXPECT_EQ(rig.tried, std::vector<std::string>{"192.0.2.1:53"});
        }
    }
}

TEST(APIHealth, EventsOnlyWhenTheStatusChanges) {
    Rig rig;
    rig.http->respond(ping(A), 200);
    APIHealthService health(rig.options());
    health.checkHealth();
    health.checkHealth();
    // Two identical online results produce a single event.
    ASSERT_EQ(rig.eventList().size(), 1u);
    EXPECT_EQ(rig.eventList()[0], Json::parse(R"({"status":"online","lastCheck":"2026-12-15T02:44:56Z",)"
                                              R"("message":"text of api.health.available","hasInternet":true})"));

    // Both endpoints now answer 503. The status changes once to maintenance, and the repeated
    // check adds nothing.
    rig.http->respond(ping(A), 503);
    rig.http->respond(ping(B), 503);
    health.checkHealth();
    health.checkHealth();
    ASSERT_EQ(rig.eventList().size(), 2u);
    EXPECT_EQ(rig.eventList()[1]["status"], "maintenance");

    // A new endpoint returns to "unknown" silently, so the next result is announced even if it is the same.
    health.SetBaseURL(A + "/");
    EXPECT_EQ(health.GetCurrentStatus().Status, "unknown");
    EXPECT_EQ(health.GetCurrentStatus().Message, "text of api.health.checking");
    EXPECT_EQ(rig.eventList().size(), 2u);
    // This is the same maintenance result as before, yet it is announced because SetBaseURL reset
    // the status to unknown.
    health.checkHealth();
    ASSERT_EQ(rig.eventList().size(), 3u);
    EXPECT_EQ(rig.eventList()[2]["status"], "maintenance");
}

TEST(APIHealth, FirstRequestAfterStartOrEndpointChangeHasTheShorterDeadline) {
    Rig rig;
    rig.http->respond(ping(A), 200);
    rig.http->respond(ping("https://c.test"), 200);
    APIHealthService health(rig.options());
    health.checkHealth();
    health.checkHealth();
    health.SetBaseURL("  https://c.test/ ");
    health.checkHealth();
    std::vector<std::pair<std::string, long>> seen;
    // The recorded timeouts follow the rig's deadlines: 5 for the first check, 10 for the second,
    // and 5 again after the endpoint change.
    for (const auto& request : rig.http->requests()) seen.emplace_back(request.url, request.timeout.count());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, long>>{
                        {ping(A), 5}, {ping(A), 10}, {ping("https://c.test"), 5}}));
}

// Lets a test act in the middle of a request, then fails it.
class InterceptingClient final : public HttpClient {
public:
    explicit InterceptingClient(std::shared_ptr<FakeHttpClient> inner) : inner_(std::move(inner)) {}
    std::function<void(const HttpRequest&)> during;
    Result<HttpResponse> send(const HttpRequest& request) override {
        // std::exchange clears the hook before it runs, so it fires on the first request only.
        if (auto hook = std::exchange(during, nullptr)) hook(request);
        return inner_->send(request);
    }

private:
    std::shared_ptr<FakeHttpClient> inner_;
};

TEST(APIHealth, ARegionSwitchDuringACheckIsNeverFailedOver) {
    struct Case {
        std::string name;
        std::string newURLs;  // the new region's endpoints
    };
    for (const auto& c : std::vector<Case>{
             {"other endpoints", "https://c.test,https://d.test"},
             // Development builds give both regions the same endpoints: still the old check must not count.
             {"same endpoints", A + "," + B},
         }) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.http->respond(ping(A), 503);
        // B and d.test both answer 200, so a failover would succeed if the monitor attempted one.
        for (const auto& url : {B, std::string("https://d.test")}) rig.http->respond(ping(url), 200);
        auto client = std::make_shared<InterceptingClient>(rig.http);
        APIHealthService health(rig.options(client));
        // This runs inside the first ping to A, so the region switch lands between sending that
        // ping and acting on its 503.
        client->during = [&](const HttpRequest&) {
            // What SetAppRegion does: publish the new region, then hand its endpoint to the monitor.
            Config next = LoadConfigForRegion("ru", fixedEnvironment({{"API_BASE_URLS_RU", c.newURLs}}));
            std::string url = next.APIBaseURL;
            rig.region.Publish(std::move(next));
            health.SetBaseURL(url);
        };
        health.checkHealth();

        // The new region's primary is the first endpoint listed.
        std::string newPrimary = text::split(c.newURLs, ',').front();
        EXPECT_TRUE(rig.failovers.empty());
        EXPECT_EQ(rig.region.CurrentConfig()->APIBaseURL, newPrimary);
        EXPECT_EQ(health.baseURL(), newPrimary);
        // After the switch the stale 503 neither fails over, emits an event, nor probes the
        // internet. Only the first ping was ever sent.
        EXPECT_EQ(health.GetCurrentStatus().Status, "unknown");
        EXPECT_TRUE(rig.eventList().empty());
        EXPECT_EQ(rig.http->requestedURLs(), std::vector<std::string>{ping(A)});
        EXPECT_TRUE(rig.tried.empty());
    }
}

// Answers only when the request is cancelled, like an endpoint that never responds.
class HangingClient final : public HttpClient {
public:
    std::atomic<int> started{0};
    // The predicate is never true, so the condition_variable_any wait returns only once
    // request.stop is signalled. The call then reports cancellation.
    Result<HttpResponse> send(const HttpRequest& request) override {
        ++started;
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait(lock, request.stop, [] { return false; });
        return makeError("cancelled");
    }
};

TEST(APIHealth, MonitoringChecksAtOnceOnRequestAndStopsMidRequest) {
    Rig rig;
    rig.http->respond(ping(A), 200);
    auto options = rig.options();
    options.timings.checkInterval = 24h;  // only the first check and manual ones happen
    APIHealthService health(std::move(options));
    health.StartMonitoring();
    // The first check runs as monitoring starts, without waiting out the 24 h interval.
    ASSERT_TRUE(waitUntil([&] { return rig.http->requests().size() == 1; }));
    health.ManualCheck();
    ASSERT_TRUE(waitUntil([&] { return rig.http->requests().size() == 2; }));
    // Capture starts just before stopping, so the stop message is the one looked for.
    testing::LogCapture log;
    health.StopMonitoring();
    EXPECT_TRUE(log.contains("[APIHealth] Stopping health monitoring service"));
    // Two online results, the first check and the manual one, give one event.
    EXPECT_EQ(rig.eventList().size(), 1u);

    auto hanging = std::make_shared<HangingClient>();
    APIHealthService stuck(rig.options(hanging));
    stuck.StartMonitoring();
    ASSERT_TRUE(waitUntil([&] { return hanging->started == 1; }));
    stuck.StopMonitoring();  // returns because the request is cancelled, not because it timed out
    // A cancelled first request leaves the status unknown instead of classifying it.
    EXPECT_EQ(stuck.GetCurrentStatus().Status, "unknown");
}

TEST(APIHealth, AppFailsOverOnlyTheConfigurationThatWasChecked) {
    testing::AppFixture fixture({{"API_BASE_URLS_RU", A + "," + B}}, [](const HttpClientOptions&) {
        return std::make_shared<FakeHttpClient>();
    });
    auto app = fixture.newApp();
    auto checked = app->region().CurrentConfig();
    app->region().Publish(*checked);  // same content, but a newer record: a switch happened in between
    // The older record is refused even though its URL matches, and the config stays on A.
    EXPECT_FALSE(app->applyAPIFailover(A, B, checked.get()));
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, A);
    EXPECT_TRUE(app->applyAPIFailover(A, B, app->region().CurrentConfig().get()));
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, B);
}

TEST(InternetTargets, Parsing) {
    struct Case {
        std::string entry;
        std::optional<InternetTarget> target;
    };
    // IPv6 needs brackets, so a bare ::1:53 is refused. Host names, a missing port, port 0, ports
    // above 65535, trailing characters and a bracketed IPv4 address are refused too.
    for (const auto& c : std::vector<Case>{
             {"127.0.0.1:53", InternetTarget{"127.0.0.1", 53}},
             {" 8.8.8.8:53 ", InternetTarget{"8.8.8.8", 53}},
             {"[::1]:8080", InternetTarget{"::1", 8080}},
             {"::1:53", std::nullopt},
             {"dns.example:53", std::nullopt},
             {"1.2.3.4", std::nullopt},
             {"1.2.3.4:0", std::nullopt},
             {"1.2.3.4:65536", std::nullopt},
             {"1.2.3.4:5x", std::nullopt},
             {"[1.2.3.4]:53", std::nullopt},
         }) {
        auto parsed = parseInternetTarget(c.entry);
        EXPECT_EQ(parsed.ok(), c.target.has_value()) << c.entry;
        if (parsed && c.target) {
            EXPECT_EQ(*parsed, *c.target) << c.entry;
        }
    }
    EXPECT_EQ((InternetTarget{"::1", 53}.text()), "[::1]:53");
    // The list form splits on commas, trims each entry, and drops blank or unparsable ones instead
    // of failing.
    EXPECT_EQ(parseInternetTargets(" 127.0.0.1:1, ,bad,[::1]:2"),
              (std::vector<InternetTarget>{{"127.0.0.1", 1}, {"::1", 2}}));
    // With the variable set, the targets are exactly those it lists.
    EXPECT_EQ(internetCheckTargets(fixedEnvironment({{"TARNWICK_INTERNET_CHECK_TARGETS", "127.0.0.2:9"}})),
              (std::vector<InternetTarget>{InternetTarget{"127.0.0.2", 9}}));
}

TEST(InternetTargets, DevelopmentBuildsOnlyEverLookAtThisMachine) {
    // A development build is recognised by a loopback EU primary. Other builds skip the test.
    if (std::string(build::EuApiPrimary).find("127.0.0.1") == std::string::npos) GTEST_SKIP() << "release build";
    auto targets = internetCheckTargets(fixedEnvironment({}));
    ASSERT_FALSE(targets.empty());
    // Every default target must be ::1 or start with "127.".
    for (const auto& target : targets) EXPECT_TRUE(target.host == "::1" || target.host.rfind("127.", 0) == 0);
}

TEST(TcpConnect, LoopbackListenerClosedPortAndCancel) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address keeps port zero from the value-initialised struct, so the kernel chooses a free
    // port, which getsockname reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    auto port = ntohs(address.sin_port);

    EXPECT_TRUE(tcpConnect("127.0.0.1", port, 5s));
    ::close(listener);  // the port is now closed
    // After close nothing listens on the port, so the connect is refused rather than timing out.
    auto refused = tcpConnect("127.0.0.1", port, 5s);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.errorText().find("refused"), std::string::npos) << refused.errorText();

    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call yields "cancelled".
    EXPECT_EQ(tcpConnect("127.0.0.1", port, 5s, stop.get_token()).errorText(), "cancelled");
    // Only numeric addresses are accepted.
    EXPECT_EQ(tcpConnect("localhost", port, 5s).errorText(), "not a numeric address: localhost");
}

}  // namespace
}  // namespace tarnwick
