/*
 * Runs runPass on a background thread once per interval until stopped. runPass compares each
 * detection with the one kept from the previous pass, so only changes are reported. loopMu_ guards
 * the thread handle and the wait, and passMu_ serialises passes and the kept status, so runPass
 * may also be called from another thread.
 */
#include "gamedetect/game_monitor.h"

#include "core/log.h"
#include "core/thread_entry.h"

#include <system_error>

namespace tarnwick {

GameMonitor::GameMonitor(GameMonitorOptions options) : options_(std::move(options)) {}

GameMonitor::~GameMonitor() { stop(); }

void GameMonitor::start() {
    std::lock_guard lock(loopMu_);
    // A second start while the thread exists does nothing.
    if (thread_.joinable()) return;
    try {
        thread_ = std::jthread([this](std::stop_token stop) { (void)runCaught("game monitor", [&] { loop(stop); }); });
    } catch (const std::system_error& e) {
        (void)reportEscapedException("start game monitor", e.what());
    }
}

void GameMonitor::stop() {
    std::jthread thread;
    {
        std::lock_guard lock(loopMu_);
        // The thread is moved out under the lock but joined outside it, because the loop takes
        // loopMu_ for its wait and joining while holding it would deadlock.
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.request_stop();
        wake_.notify_all();
        thread.join();
    }
}

void GameMonitor::loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        runPass();
        std::unique_lock lock(loopMu_);
        // The predicate is always false, so the wait ends only on timeout or on a stop request
        // through the stop token.
        wake_.wait_for(lock, stop, options_.interval, [] { return false; });
    }
}

void GameMonitor::runPass() {
    std::lock_guard pass(passMu_);
    std::string id = options_.selectedGame ? options_.selectedGame() : std::string();
    if (id.empty()) id = "minecraft";
    GameStatusEvent event = options_.detect(id);
    // The first pass always reports, and a change of selected id reports even when the two events
    // are equal.
    if (havePrevious_ && previousID_ == id && previous_ == event) return;

    logf("[APP] Game status changed: {}", encodeRecord(event).dump());
    if (options_.report) options_.report(event);
    // A running process with port 0 is treated as stopped.
    if (!event.IsRunning || event.DetectedPort == 0) {
        logf("[APP] Selected game server stopped: game={} port={}", id, event.DetectedPort);
        if (options_.selectedGameStopped) options_.selectedGameStopped(event);
    }
    havePrevious_ = true;
    previousID_ = std::move(id);
    previous_ = std::move(event);
}

}  // namespace tarnwick
