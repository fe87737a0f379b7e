// Tokens and the public ports they hold, against tarnwickd: requests that arrive together never share a port nor
// pass the plan's limit, and a tunnel goes with its token.

#include "support/loopback_servers.h"
#include "support/service_user.h"
#include "support/tarnwickd.h"
#include "support/user_tunnel.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::UserAnswer;
using testing::ServiceUser;

testing::TarnwickdOptions serviceOptions() { return {1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100}; }

// Token requests sent at the same moment, each from a client of its own whose connection is open already, round
// after round; between rounds the token that won is deleted again. A race that a request wins now and then shows
// in some round.
struct RaceCase {
    const char* name;
    int users;            // each sends one request a round; with one user, it sends all of them
    int requests;         // a round
    int portsBeforehand;  // the first user's ports taken one by one before the rounds
    bool samePort;        // every request of a round asks for one and the same TCP port, else for any free one
    int refusedStatus;    // the answer to all but one request of a round
    const char* refusedCode;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

constexpr int kRaceRounds = 30;

class TokenRaceTest : public ::testing::TestWithParam<RaceCase> {
protected:
    testing::Tarnwickd service{serviceOptions()};
};

TEST_P(TokenRaceTest, EachRequestIsCheckedAndTakenAtOnce) {
    const RaceCase& c = GetParam();
    std::vector<ServiceUser> users;
    users.reserve(static_cast<std::size_t>(c.users));
    for (int i = 0; i < c.users; ++i) users.emplace_back(service, "racer" + std::to_string(i) + "@example.test");
    for (int i = 0; i < c.portsBeforehand; ++i) ASSERT_EQ(users[0].createToken({"tcp"}).status, 201);
    std::vector<ServiceUser> senders;
    senders.reserve(static_cast<std::size_t>(c.requests));
    for (int i = 0; i < c.requests; ++i) senders.emplace_back(users[c.users == 1 ? 0 : i]);
    for (const auto& sender : senders) ASSERT_EQ(sender.call("GET", "/api/v1/user/limits").status, 200);

    for (int round = 0; round < kRaceRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Json wanted{{"protocol", "tcp"}};
        if (c.samePort) {
            UserAnswer free = users[0].call("POST", "/api/v1/tokens/find-available-ports",
                                           {{"proxyId", "relay-1"}, {"protocols", {"tcp"}}, {"count", 1}, {"random", true}});
            ASSERT_EQ(free.status, 200);
            wanted["port"] = free.body["ports"][0]["port"];
        }
        std::barrier start(static_cast<std::ptrdiff_t>(senders.size()));
        std::vector<UserAnswer> answers(senders.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < senders.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                answers[i] = senders[i].call("POST", "/api/v1/tokens",
                                             {{"proxyId", "relay-1"}, {"ports", Json::array({wanted})}, {"duration", "1h"}});
            });
        }
        for (auto& thread : threads) thread.join();

        std::vector<std::size_t> winners;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (answers[i].status == 201) {
                winners.push_back(i);
            } else {
                EXPECT_EQ(answers[i].status, c.refusedStatus) << answers[i].body.dump();
                EXPECT_EQ(answers[i].body["code"], c.refusedCode) << answers[i].body.dump();
            }
        }
        ASSERT_EQ(winners.size(), 1u);
        Json limits = senders[winners[0]].call("GET", "/api/v1/user/limits").body;
        ASSERT_LE(limits["usedPorts"].get<int>(), limits["maxPorts"].get<int>()) << limits.dump();
        for (std::size_t winner : winners) {
            std::string id = std::to_string(answers[winner].body["id"].get<std::int64_t>());
            ASSERT_EQ(senders[winner].call("DELETE", "/api/v1/tokens/" + id).status, 200);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenRaceTest,
    ::testing::Values(RaceCase{"OnePortWantedByEightUsers", 8, 8, 0, true, 409, "PORT_IN_USE"},
                      RaceCase{"TheLastPortOfThePlanWantedEightTimes", 1, 8, 9, false, 403, "PORT_LIMIT_EXCEEDED"}),
    [](const auto& info) { return std::string(info.param.name); });

// What ends a token, and the code the client then reads (so that it does not come back with the same token).
struct TokenEndCase {
    const char* name;
    const char* duration;
    bool deleted;  // the user deletes the token; else it runs out
    const char* code;
};

void PrintTo(const TokenEndCase& c, std::ostream* out) { *out << c.name; }

class TokenEndTest : public ::testing::TestWithParam<TokenEndCase> {
protected:
    testing::Tarnwickd service{serviceOptions()};
    ServiceUser user{service, "player@example.test"};
    testing::LoopbackServer game{testing::LoopbackServer::Kind::TcpEcho};
};

TEST_P(TokenEndTest, EndsItsTunnelAndFreesItsPorts) {
    const TokenEndCase& c = GetParam();
    testing::UserTunnel tunnel(service, user, {{"tcp", game.port()}}, c.duration);
    ASSERT_EQ(tunnel.failure(), "");
    std::string sessionId = tunnel.sessionId();
    ASSERT_FALSE(sessionId.empty());
    int visitor = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort());
    ASSERT_GE(visitor, 0);
    ASSERT_TRUE(testing::sendAll(visitor, "hi") && testing::receiveExactly(visitor, 2) == "hi");
    EXPECT_EQ(user.call("GET", "/api/v1/user/limits").body["usedPorts"], 1);

    if (c.deleted) {
        ASSERT_EQ(user.call("DELETE", "/api/v1/tokens/" + std::to_string(tunnel.tokenId())).status, 200);
    }
    auto ended = tunnel.waitForEnd();
    ASSERT_TRUE(ended.has_value()) << "the tunnel outlived its token";
    EXPECT_NE(ended->find(c.code), std::string::npos) << *ended;

    // Its visitor, its public port and its session went with it; the user holds nothing now.
    EXPECT_TRUE(testing::waitForClose(visitor, 5000));
    ::close(visitor);
    EXPECT_LT(testing::connectTcp(tunnel.relayHost(), tunnel.publicPort()), 0);
    EXPECT_TRUE(testing::waitUntil([&] {
        return user.call("GET", "/api/v1/sessions/" + sessionId).body["data"].value("status", "") == "closed";
    }));
    EXPECT_EQ(user.call("GET", "/api/v1/user/limits").body["usedPorts"], 0);
    EXPECT_EQ(service.relaySessions().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tokens, TokenEndTest,
                         ::testing::Values(TokenEndCase{"Deleted", "1h", true, "INVALID_TOKEN"},
                                           TokenEndCase{"Expired", "3s", false, "TOKEN_EXPIRED"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
