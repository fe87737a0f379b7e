// The sign-in throttle on a clock the test moves.

#include "api/sign_in_throttle.h"

#include <gtest/gtest.h>

namespace tarnwickd {
namespace {

using namespace std::chrono_literals;

// The throttle reads time only through the lambda, which captures the fixture and returns `now`.
// Advancing `now` in a test therefore moves the throttle's clock.
class SignInThrottleTest : public ::testing::Test {
protected:
    SignInThrottle throttle(SignInLimits limits) {
        return SignInThrottle(limits, [this] { return now; });
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST_F(SignInThrottleTest, AnAccountIsLockedAfterItsFailuresUntilTheLockEnds) {
    // Limits: 3 failures per account, 100 per address, and a 600 s lock.
    auto signIns = throttle({3, 100, 600s});
    for (int i = 0; i < 2; ++i) {
        signIns.failed("Player@Example.test", "198.51.100.7");
        now += 10s;
    }
    EXPECT_EQ(signIns.lockedFor("player@example.test", "198.51.100.7"), 0s);
    // Account names are compared without case, and an account's failures count whatever address
    // they come from. This third one locks the account for every address.
    signIns.failed("player@example.test", "203.0.113.9");  // the third, from elsewhere: the account counts
    EXPECT_EQ(signIns.lockedFor("PLAYER@example.test", "192.0.2.1"), 600s);
    EXPECT_EQ(signIns.lockedFor("other@example.test", "198.51.100.7"), 0s);
    now += 599s + 500ms;
    // The lock began at the third failure. 599.5 s later, 0.5 s remain, which is reported as a
    // whole 1 s, rounded up.
    EXPECT_EQ(signIns.lockedFor("player@example.test", "192.0.2.1"), 1s);  // rounded up
    now += 500ms;
    EXPECT_EQ(signIns.lockedFor("player@example.test", "192.0.2.1"), 0s);
    // After the lock the count starts again.
    signIns.failed("player@example.test", "192.0.2.1");
    // Once the lock has ended, a single failure counts as the first again and does not relock.
    EXPECT_EQ(signIns.lockedFor("player@example.test", "192.0.2.1"), 0s);
}

// Failures exactly 600 s old no longer count, so the second pair leaves the count at 2. succeeded
// clears the count, and it takes three new failures to lock.
TEST_F(SignInThrottleTest, FailuresOlderThanTheLockTimeAndFailuresBeforeASuccessAreForgotten) {
    auto signIns = throttle({3, 100, 600s});
    signIns.failed("a@example.test", "192.0.2.1");
    signIns.failed("a@example.test", "192.0.2.1");
    now += 600s;
    signIns.failed("a@example.test", "192.0.2.1");
    signIns.failed("a@example.test", "192.0.2.1");
    EXPECT_EQ(signIns.lockedFor("a@example.test", "192.0.2.1"), 0s);
    signIns.succeeded("a@example.test");
    signIns.failed("a@example.test", "192.0.2.1");
    signIns.failed("a@example.test", "192.0.2.1");
    EXPECT_EQ(signIns.lockedFor("a@example.test", "192.0.2.1"), 0s);
    signIns.failed("a@example.test", "192.0.2.1");
    EXPECT_EQ(signIns.lockedFor("a@example.test", "192.0.2.1"), 600s);
}

// Each failure is for a different account, so only the address limit of 3 can lock. IPv4 addresses
// count one by one, and IPv6 addresses count by their first 64 bits.
TEST_F(SignInThrottleTest, AnAddressIsLockedForEveryAccountAndIPv6CountsBySubscriberBlock) {
    struct Case {
        std::string name;
        std::vector<std::string> failingFrom;
        std::string signingInFrom;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"IPv4", {"192.0.2.1", "192.0.2.1", "192.0.2.1"}, "192.0.2.1", true},
        {"IPv4 neighbours", {"192.0.2.1", "192.0.2.2", "192.0.2.3"}, "192.0.2.1", false},
        {"one IPv6 /64", {"2001:db8:1:2::1", "2001:db8:1:2::ffff", "2001:db8:1:2:aaaa::3"}, "2001:db8:1:2:bbbb::9", true},
        {"neighbouring IPv6 /64s", {"2001:db8:1:2::1", "2001:db8:1:3::1", "2001:db8:1:4::1"}, "2001:db8:1:2::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto signIns = throttle({100, 3, 600s});
        int n = 0;
        for (const auto& address : c.failingFrom) signIns.failed("user" + std::to_string(n++) + "@example.test", address);
        EXPECT_EQ(signIns.lockedFor("fresh@example.test", c.signingInFrom) > 0s, c.locked);
    }
}

TEST_F(SignInThrottleTest, FullTablesMakeRoomWithEndedAndOldEntriesBeforeLocks) {
    // The fourth limit caps each table at two entries. "locked" reaches its 2 failures and is
    // locked at the start.
    auto signIns = throttle({2, 1000, 600s, 2});
    signIns.failed("locked@example.test", "192.0.2.1");
    signIns.failed("locked@example.test", "192.0.2.1");
    now += 1s;
    signIns.failed("b@example.test", "192.0.2.2");
    now += 1s;
    // Full table: b, the oldest entry without a lock, is dropped, and "locked" stays although it
    // is older still.
    signIns.failed("c@example.test", "192.0.2.3");  // the table is full: b, the oldest unlocked, goes
    signIns.failed("b@example.test", "192.0.2.2");  // so this is b's first failure again (and c goes)
    EXPECT_EQ(signIns.lockedFor("b@example.test", "192.0.2.9"), 0s);
    // The lock began 2 s ago, so 600 - 2 = 598 s remain.
    EXPECT_EQ(signIns.lockedFor("locked@example.test", "192.0.2.9"), 598s);
}

}  // namespace
}  // namespace tarnwickd
