// The automatic reconnection series with its waits shortened to milliseconds.

#include "connection/reconnect_series.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The deadline stays 5s so the ticks report a total of 5; all the other waits shrink to
// milliseconds.
ConnectionTiming fastTiming() {
    ConnectionTiming timing;
    timing.reconnectDeadline = 5s;
    timing.reconnectCheck = 10ms;
    timing.reconnectSettle = 5ms;
    timing.additionalPortsWait = 150ms;
    timing.additionalPortsPoll = 5ms;
    timing.reconnectRetryPause = 5ms;
    return timing;
}

// The additional ports are udp and numbered from 24454, so 2 gives 24454 and 24455.
GameStatusEvent runningWith(int additionalPorts) {
    GameStatusEvent status;
    status.IsRunning = true;
    status.DetectedPort = 25565;
    for (int i = 0; i < additionalPorts; ++i) status.AdditionalPorts.push_back({"", "udp", "", 24454 + i});
    return status;
}

// The game and the quick connect the series sees, scripted by the test.
struct Scripted {
    // The mutex guards games and answers, which the series reads from its own thread while the
    // test changes them.
    std::mutex mu;
    GameSelection games{"minecraft", std::nullopt, 0};
    std::vector<Status> answers;  // one per attempt; the last repeats
    std::atomic<int> attempts{0};
    std::atomic<int> disconnects{0};
    // This holds -1 when the last attempt saw no game status; otherwise it holds that status's
    // additional port count.
    std::atomic<int> portsAtAttempt{-1};

    // The steps are, in order: a disconnect counter, one connect attempt that records the ports it
    // saw, and a snapshot of the game selection.
    ReconnectSteps steps() {
        return ReconnectSteps{
            [this] { ++disconnects; },
            [this]() -> Status {
                std::lock_guard lock(mu);
                portsAtAttempt = games.lastStatus ? static_cast<int>(games.lastStatus->AdditionalPorts.size()) : -1;
                int n = attempts++;
                // With no answers every attempt succeeds; otherwise the index is clamped, so a
                // single answer repeats for attempts 1 to 5.
                return answers.empty() ? Status{} : answers[std::min<std::size_t>(n, answers.size() - 1)];
            },
            [this] {
                std::lock_guard lock(mu);
                return games;
            },
        };
    }
    void game(std::optional<GameStatusEvent> status) {
        std::lock_guard lock(mu);
        games.lastStatus = std::move(status);
    }
};

// Events arrive from the series thread, so every access is taken under the lock.
class RecordingSink final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, Json>> eventsNamed(std::string_view name) const {
        std::lock_guard lock(mu_);
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : events_) {
            if (e.first == name) out.push_back(e);
        }
        return out;
    }
    // Every event's name but the ticks, in order.
    std::vector<std::string> names() const {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            if (e.first != "reconnect:tick") out.push_back(e.first);
        }
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, Json>> events_;
};

TEST(ReconnectSeries, WaitsForTheGameAndConnectsOnce) {
    Scripted script;
    RecordingSink events;
    ReconnectSeries series(script.steps(), events, fastTiming());
    // start() disconnects before it returns, since the count is 1 immediately afterwards.
    series.start();
    EXPECT_EQ(script.disconnects, 1);
    // While no game runs, ticks keep coming and no attempt is made.
    ASSERT_TRUE(testing::waitUntil([&] { return events.eventsNamed("reconnect:tick").size() >= 3; }));
    EXPECT_EQ(script.attempts, 0);
    auto tick = events.eventsNamed("reconnect:tick").front().second;
    EXPECT_EQ(tick["total"], 5);
    EXPECT_LE(tick["remaining"].get<int>(), 5);
    EXPECT_GE(tick["remaining"].get<int>(), 1);

    // Once the game runs, one attempt succeeds; apart from ticks, only started and success were
    // emitted.
    script.game(runningWith(0));
    ASSERT_TRUE(testing::waitUntil([&] { return !events.eventsNamed("reconnect:success").empty(); }));
    EXPECT_EQ(script.attempts, 1);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"reconnect:started", "reconnect:success"}));
    EXPECT_EQ(events.eventsNamed("reconnect:started")[0].second, (Json{{"timeout", 5}}));
    EXPECT_EQ(events.eventsNamed("reconnect:success")[0].second, Json());
    // Nothing is left to cancel.
    ASSERT_TRUE(series.cancel());
    EXPECT_TRUE(events.eventsNamed("reconnect:cancelled").empty());
}

TEST(ReconnectSeries, FiveFailedAttemptsEndIt) {
    Scripted script;
    script.answers = {makeError("relay refused")};
    script.game(runningWith(0));
    RecordingSink events;
    ReconnectSeries series(script.steps(), events, fastTiming());
    series.start();
    ASSERT_TRUE(testing::waitUntil([&] { return events.eventsNamed("reconnect:error").size() == 5; }));
    // The pause gives a sixth attempt time to appear, so the count of exactly 5 proves the series
    // stopped.
    std::this_thread::sleep_for(50ms);
    auto errors = events.eventsNamed("reconnect:error");
    ASSERT_EQ(errors.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Attempts are numbered from 1, and each error carries the limit of 5.
        EXPECT_EQ(errors[i].second, (Json{{"error", "relay refused"}, {"attempt", i + 1}, {"maxAttempts", 5}}));
    }
    EXPECT_EQ(script.attempts, 5);
    EXPECT_TRUE(events.eventsNamed("reconnect:timeout").empty());
}

TEST(ReconnectSeries, TheDeadlineEndsAWaitForAGameThatNeverComes) {
    Scripted script;
    RecordingSink events;
    auto timing = fastTiming();
    // With no game and a 100 ms deadline, the series ends in a timeout having made no attempt.
    timing.reconnectDeadline = 100ms;
    ReconnectSeries series(script.steps(), events, timing);
    series.start();
    ASSERT_TRUE(testing::waitUntil([&] { return !events.eventsNamed("reconnect:timeout").empty(); }));
    EXPECT_EQ(events.names(), (std::vector<std::string>{"reconnect:started", "reconnect:timeout"}));
    EXPECT_EQ(script.attempts, 0);
}

TEST(ReconnectSeries, AGameBackWithoutAllItsPortsIsConnectedWithThoseItHasAfterTheWait) {
    struct Case {
        int expected;
        int present;
    };
    // Each case is {expected, present}; the expected count comes from the last known additional
    // port count.
    for (const auto& c : std::vector<Case>{{2, 1}, {2, 2}, {0, 0}}) {
        // The trace shows the case as one number, e.g. 21 for expected 2 with 1 present.
        SCOPED_TRACE(c.expected * 10 + c.present);
        Scripted script;
        script.games.lastAdditionalPortCount = c.expected;
        script.game(runningWith(c.present));
        RecordingSink events;
        ReconnectSeries series(script.steps(), events, fastTiming());
        auto started = std::chrono::steady_clock::now();
        series.start();
        ASSERT_TRUE(testing::waitUntil([&] { return !events.eventsNamed("reconnect:success").empty(); }));
        auto waited = std::chrono::steady_clock::now() - started;
        // The attempt sees exactly the ports present; a game short of ports is connected with what
        // it has.
        EXPECT_EQ(script.portsAtAttempt, c.present);
        // Only a game short of ports is waited for, for the whole additional-ports wait.
        if (c.present < c.expected) {
            EXPECT_GE(waited, 150ms);
        }
    }
}

TEST(ReconnectSeries, CancellingEndsTheSeriesOnceAndANewStartReplacesIt) {
    Scripted script;
    RecordingSink events;
    ReconnectSeries series(script.steps(), events, fastTiming());
    // Cancelling when nothing runs returns true and emits nothing.
    ASSERT_TRUE(series.cancel());  // nothing runs: no event
    EXPECT_TRUE(events.names().empty());

    series.start();
    // The second start disconnects again, which gives 2 disconnects, and emits its own started
    // event.
    series.start();  // the first series ends without an event of its own
    ASSERT_TRUE(series.cancel());
    // A second cancel finds nothing running and adds no second cancelled event.
    ASSERT_TRUE(series.cancel());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.names(),
              (std::vector<std::string>{"reconnect:started", "reconnect:started", "reconnect:cancelled"}));
    EXPECT_EQ(script.disconnects, 2);
}

}  // namespace
}  // namespace tarnwick
