// tarnwickd's port probes against games that answer what they like, and users that start many probes: the
// service stays up, answers each probe, and probes run on a fixed set of threads with a few per user at once.

#include "support/answering_server.h"
#include "support/loopback_servers.h"
#include "support/proc_status.h"
#include "support/service_user.h"
#include "support/tarnwickd.h"
#include "support/user_tunnel.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::UserAnswer;

UserAnswer startProbe(const testing::ServiceUser& user, const std::string& sessionId,
                     const std::string& probeType = "minecraft-java") {
    return user.call("POST", "/api/v1/probe-regions/eu/port-probes", {{"sessionId", sessionId}, {"probeType", probeType}});
}

// The job once it completed; null when it did not within the bound.
Json completedProbe(const testing::ServiceUser& user, const std::string& probeId) {
    Json job;
    bool completed = testing::waitUntil([&] {
        UserAnswer polled = user.call("GET", "/api/v1/port-probes/" + probeId);
        if (polled.status == 200) job = polled.body;
        return job.value("status", "") == "completed";
    });
    return completed ? job : Json();
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// What a game answers to the Minecraft status request (its length prefix included), and what the probe makes of it.
struct StatusReplyCase {
    const char* name;
    std::string reply;
    const char* errorCode;  // empty: none
    bool describesServer;   // the result carries what the game said about itself
};

void PrintTo(const StatusReplyCase& c, std::ostream* out) { *out << c.name; }

class StatusReplyTest : public ::testing::TestWithParam<StatusReplyCase> {
protected:
    testing::Tarnwickd service{testing::TarnwickdOptions{1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100}};
    testing::ServiceUser user{service, "prober@example.test"};
};

TEST_P(StatusReplyTest, IsReadWithinItsBoundsAndTheServiceStaysUp) {
    const StatusReplyCase& c = GetParam();
    testing::AnsweringServer game(c.reply);
    testing::UserTunnel tunnel(service, user, {{"tcp", game.port()}});
    ASSERT_EQ(tunnel.failure(), "");

    UserAnswer started = startProbe(user, tunnel.sessionId());
    ASSERT_EQ(started.status, 200) << started.body.dump();
    Json job = completedProbe(user, started.body["probeId"].get<std::string>());
    ASSERT_FALSE(job.is_null()) << "the probe never completed";
    EXPECT_TRUE(service.running());

    ASSERT_EQ(job["results"].size(), 2u) << job.dump();
    for (const auto& result : job["results"]) {
        EXPECT_EQ(result["status"], "success") << result.dump();  // the port itself is open
        EXPECT_EQ(result.value("errorCode", ""), c.errorCode) << result.dump();
        EXPECT_EQ(result.contains("service"), c.describesServer) << result.dump();
    }
    // The next user's request is served by the same process.
    EXPECT_EQ(user.call("GET", "/api/v1/user/limits").status, 200);
}

const std::string kStatusJson = R"({"version":{"name":"1.21","protocol":767},"players":{"max":8,"online":1}})";

INSTANTIATE_TEST_SUITE_P(
    Probe, StatusReplyTest,
    ::testing::Values(
        StatusReplyCase{"PacketIdAlone", bytes({0x01, 0x00}), "BAD_RESPONSE", false},
        StatusReplyCase{"StringLongerThanThePacket", bytes({0x04, 0x00, 0x05, '{', '}'}), "BAD_RESPONSE", false},
        StatusReplyCase{"StringLengthOfFourGigabytes", bytes({0x07, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f, '{'}),
                        "BAD_RESPONSE", false},
        StatusReplyCase{"StringLengthThatNeverEnds", bytes({0x07, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
                        "BAD_RESPONSE", false},
        StatusReplyCase{"AnotherPacket", bytes({0x03, 0x01, 0x01, '{'}), "BAD_RESPONSE", false},
        StatusReplyCase{"TextThatIsNotJson", bytes({0x05, 0x00, 0x03, 'a', 'b', 'c'}), "", false},
        StatusReplyCase{"WellFormedStatus",
                        std::string(1, static_cast<char>(kStatusJson.size() + 2)) +
                            bytes({0x00, static_cast<int>(kStatusJson.size())}) + kStatusJson,
                        "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Probes of a game that never answers stay running until the game goes; meanwhile a user gets at most two, the
// third is refused with 429, another user still gets one, and no probe takes a thread of its own.
TEST(PortProbeLimits, AUserHasAFewProbesRunningOnTheServicesOwnThreads) {
    testing::Tarnwickd service(testing::TarnwickdOptions{
        1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100, {"--probe-timeout-ms", "60000", "--probes-per-user", "2"}});
    testing::ServiceUser first(service, "first@example.test");
    testing::ServiceUser second(service, "second@example.test");
    auto silentGame = std::make_unique<testing::LoopbackServer>(testing::LoopbackServer::Kind::TcpStall);
    testing::UserTunnel firstTunnel(service, first, {{"tcp", silentGame->port()}});
    testing::UserTunnel secondTunnel(service, second, {{"tcp", silentGame->port()}});
    ASSERT_EQ(firstTunnel.failure(), "");
    ASSERT_EQ(secondTunnel.failure(), "");
    std::int64_t threadsBefore = testing::procStatus(service.pid(), "Threads");

    std::vector<std::string> running;
    for (int i = 0; i < 2; ++i) {
        UserAnswer started = startProbe(first, firstTunnel.sessionId());
        ASSERT_EQ(started.status, 200) << started.body.dump();
        running.push_back(started.body["probeId"]);
    }
    UserAnswer refused = startProbe(first, firstTunnel.sessionId());
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body["code"], "TOO_MANY_PROBES");
    UserAnswer other = startProbe(second, secondTunnel.sessionId());
    ASSERT_EQ(other.status, 200) << other.body.dump();
    EXPECT_EQ(first.call("GET", "/api/v1/port-probes/" + running[0]).body["status"], "running");
    EXPECT_EQ(testing::procStatus(service.pid(), "Threads"), threadsBefore);

    // Once the game goes, the probes end, and the user may probe again.
    silentGame.reset();
    for (const auto& id : running) EXPECT_FALSE(completedProbe(first, id).is_null()) << id;
    EXPECT_FALSE(completedProbe(second, other.body["probeId"]).is_null());
    EXPECT_EQ(startProbe(first, firstTunnel.sessionId()).status, 200);
    EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace tarnwick
