/*
 * Checks the game-status pipeline in four parts. GameMonitor runs one pass per runPass call, or
 * one per interval on its own thread between start and stop, and reports to callbacks.
 * handleSelectedGameStopped decides what happens to a relay link when the selected game stops.
 * AutoForwardTracker issues ordered tokens so that only the newest attempt per key can become
 * active. SelectedGame drops statuses for games that are no longer selected. The Monitoring
 * fixture stands in for detection and records every callback, so the tests can count reports and
 * stops.
 */
#include "gamedetect/auto_forward_tracker.h"
#include "gamedetect/game_monitor.h"
#include "gamedetect/game_selection.h"
#include "gamedetect/game_stop_handling.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Builds a running status on loopback TCP. The tests also pass port 0 to show that a running
// server without a port is treated as stopped.
GameStatusEvent running(std::string id, int port) {
    GameStatusEvent e;
    e.IsRunning = true;
    e.GameID = std::move(id);
    e.DetectedHost = "127.0.0.1";
    e.DetectedPort = port;
    e.Protocol = "tcp";
    return e;
}

// Sets only GameID and leaves every other field at GameStatusEvent's defaults, which the monitor
// tests treat as not running.
GameStatusEvent stopped(std::string id) {
    GameStatusEvent e;
    e.GameID = std::move(id);
    return e;
}

struct Monitoring : ::testing::Test {
    std::mutex mu;
    std::string selected;
    std::map<std::string, GameStatusEvent> statuses;
    std::vector<GameStatusEvent> reports;
    std::vector<GameStatusEvent> stops;
    // Atomic because in the loop test detect runs on the monitor's thread while the test thread
    // reads the count without taking mu.
    std::atomic<int> passes{0};

    // Every callback locks mu, because after start() they run on the monitor's thread. The default
    // interval is long because most tests drive passes by hand, and only the loop test passes a
    // short one.
    GameMonitorOptions options(std::chrono::milliseconds interval = 1h) {
        GameMonitorOptions o;
        o.interval = interval;
        o.selectedGame = [this] {
            std::lock_guard lock(mu);
            return selected;
        };
        o.detect = [this](const std::string& id) {
            ++passes;
            std::lock_guard lock(mu);
            auto it = statuses.find(id);
            // An id never given to set yields a stopped status, so a game the test never
            // configured counts as not running.
            return it == statuses.end() ? stopped(id) : it->second;
        };
        o.report = [this](const GameStatusEvent& e) {
            std::lock_guard lock(mu);
            reports.push_back(e);
        };
        o.selectedGameStopped = [this](const GameStatusEvent& e) {
            std::lock_guard lock(mu);
            stops.push_back(e);
        };
        return o;
    }
    void set(const std::string& id, GameStatusEvent e) {
        std::lock_guard lock(mu);
        statuses[id] = std::move(e);
    }
    std::size_t reportCount() {
        std::lock_guard lock(mu);
        return reports.size();
    }
};

}  // namespace

TEST_F(Monitoring, ReportsTheFirstPassAndThenOnlyChanges) {
    GameMonitor monitor(options());
    monitor.runPass();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GameID, "minecraft");  // nothing selected means Minecraft
    EXPECT_EQ(stops.size(), 1u);                // not running on the first pass
    monitor.runPass();
    monitor.runPass();
    // Passes that find the same status as the last report add no reports.
    EXPECT_EQ(reports.size(), 1u);

    set("minecraft", running("minecraft", 25565));
    monitor.runPass();
    monitor.runPass();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].IsRunning);
    // The stop callback fires again only when a game goes from running back to stopped, not on
    // every pass that finds it running.
    EXPECT_EQ(stops.size(), 1u);

    auto moved = running("minecraft", 25566);
    set("minecraft", moved);
    monitor.runPass();
    // A change of port alone, here from 25565 to 25566, counts as a change and is reported.
    ASSERT_EQ(reports.size(), 3u);

    set("minecraft", stopped("minecraft"));
    monitor.runPass();
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(stops.size(), 2u);
}

// Both games return an equal status, so only the change of selection from minecraft to rust can
// cause the second report.
TEST_F(Monitoring, AnotherSelectedGameIsReportedEvenWithAnEqualStatus) {
    GameMonitor monitor(options());
    set("minecraft", running("x", 1));
    set("rust", running("x", 1));
    monitor.runPass();
    selected = "rust";
    monitor.runPass();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Monitoring, ARunningServerWithoutAPortCountsAsStopped) {
    GameMonitor monitor(options());
    set("minecraft", running("minecraft", 0));
    monitor.runPass();
    EXPECT_EQ(stops.size(), 1u);
}

TEST_F(Monitoring, TheLoopRunsEveryIntervalUntilStopped) {
    GameMonitor monitor(options(5ms));
    monitor.start();
    // Waiting for three passes shows that the loop repeats on its interval without any runPass
    // call.
    ASSERT_TRUE(waitUntil([&] { return passes >= 3; }));
    set("minecraft", running("minecraft", 25565));
    // Two reports: the first pass's report, then the change to running picked up by the loop.
    ASSERT_TRUE(waitUntil([&] { return reportCount() == 2; }));
    monitor.stop();
    int after = passes;
    // 20 ms is four 5 ms intervals; no pass during them shows that stop() ended the loop.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(passes, after);
}

namespace {

// Records disconnect and reconnect calls in the order handleSelectedGameStopped makes them.
// Result<bool> lets the setting hold an error, as it would for unreadable settings.
struct FakeRelay final : RelayLink {
    bool connected = true;
    Result<bool> setting = false;
    bool canReconnect = true;
    std::vector<std::string> calls;

    bool isConnected() override { return connected; }
    Result<bool> autoReconnectEnabled() override { return setting; }
    void disconnect() override { calls.push_back("disconnect"); }
    bool startAutoReconnect() override {
        calls.push_back("reconnect");
        return canReconnect;
    }
};

}  // namespace

TEST(GameStopHandling, ClosesTheTunnelOrHandsOverToReconnection) {
    struct Case {
        const char* label;
        bool connected;
        Result<bool> setting;
        bool canReconnect;
        std::vector<std::string> calls;
    } cases[] = {
        {"tunnel down", false, true, true, {}},
        {"reconnection off", true, false, true, {"disconnect"}},
        {"settings unreadable", true, makeError("bad json"), true, {"disconnect"}},
        {"reconnection on", true, true, true, {"reconnect"}},
        {"reconnection not built", true, true, false, {"reconnect", "disconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh relay for each case keeps the recorded calls from piling up across cases.
        FakeRelay relay;
        relay.connected = c.connected;
        relay.setting = c.setting;
        relay.canReconnect = c.canReconnect;
        handleSelectedGameStopped(relay);
        // Expected calls per case: nothing when the tunnel is down; a disconnect when reconnection
        // is off or its setting cannot be read; a reconnect alone when reconnection is on and
        // starts; and a reconnect then a disconnect when it fails to start.
        EXPECT_EQ(relay.calls, c.calls);
    }
}

TEST(AutoForwardTracker, OnlyTheNewestAttemptWins) {
    AutoForwardTracker tracker;
    auto first = tracker.beginAutoForward("rust");
    auto second = tracker.beginAutoForward("rust");
    // A second beginAutoForward for the same key supersedes the first token.
    EXPECT_FALSE(tracker.autoForwardCurrent("rust", first));
    EXPECT_TRUE(tracker.autoForwardCurrent("rust", second));
    // Completing with a stale token fails and sets no active key.
    EXPECT_FALSE(tracker.completeAutoForward("rust", first));
    EXPECT_EQ(tracker.activeKey(), "");
    tracker.finishAutoForwardAttempt("rust", first);  // an older attempt cannot remove the newer one
    EXPECT_TRUE(tracker.autoForwardCurrent("rust", second));
    EXPECT_TRUE(tracker.completeAutoForward("rust", second));
    EXPECT_EQ(tracker.activeKey(), "rust");
    // Once completed, the attempt is no longer pending, so its token stops being current even
    // though its key is now active.
    EXPECT_FALSE(tracker.autoForwardCurrent("rust", second));
}

TEST(AutoForwardTracker, CancelAndClear) {
    AutoForwardTracker tracker;
    auto pending = tracker.beginAutoForward("valheim");
    // cancelAutoForward returns true only for an active key. It still drops the pending attempt,
    // which the next check expects.
    EXPECT_FALSE(tracker.cancelAutoForward("valheim"));  // pending, not active
    EXPECT_FALSE(tracker.autoForwardCurrent("valheim", pending));
    auto done = tracker.beginAutoForward("terraria:1");
    ASSERT_TRUE(tracker.completeAutoForward("terraria:1", done));
    EXPECT_TRUE(tracker.cancelAutoForward("terraria:1"));
    EXPECT_EQ(tracker.activeKey(), "");

    auto a = tracker.beginAutoForward("rust");
    auto b = tracker.beginAutoForward("minecraft:x");
    ASSERT_TRUE(tracker.completeAutoForward("minecraft:x", b));
    // Clearing drops both the pending rust attempt and the active minecraft:x key.
    tracker.clearAutoForwardTracking();
    EXPECT_FALSE(tracker.autoForwardCurrent("rust", a));
    EXPECT_EQ(tracker.activeKey(), "");
    // Tokens compare with >, so a newer attempt's token orders after every older one, even after a
    // clear.
    EXPECT_GT(tracker.beginAutoForward("rust"), b);  // the counter keeps counting
}

namespace tarnwick {
namespace {

TEST(SelectedGameStatus, AStatusOfAGameNoLongerSelectedIsDropped) {
    SelectedGame selection;
    selection.select("rust");
    GameStatusEvent rust;
    rust.GameID = "rust";
    rust.IsRunning = true;
    EXPECT_TRUE(selection.report(rust));
    // The monitor's answer for the game selected before arrives late.
    GameStatusEvent minecraft;
    minecraft.GameID = "minecraft";
    // The late status's GameID differs from the selected rust, so report returns false and
    // lastStatus keeps the rust status.
    EXPECT_FALSE(selection.report(minecraft));
    ASSERT_TRUE(selection.lastStatus());
    EXPECT_EQ(selection.lastStatus()->GameID, "rust");
    EXPECT_TRUE(selection.lastStatus()->IsRunning);
}

}  // namespace
}  // namespace tarnwick
