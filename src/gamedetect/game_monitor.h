#pragma once
// Watches the selected game: every interval it detects the game's status and reports it when the game, or its
// status, changed. A report of a server that is not running (or has no port) also goes to the stop handler.

#include "gamedetect/game_status.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tarnwick {

struct GameMonitorOptions {
    std::chrono::milliseconds interval{5'000};
    std::function<std::string()> selectedGame;  // "minecraft" when empty
    std::function<GameStatusEvent(const std::string& gameID)> detect;
    std::function<void(const GameStatusEvent&)> report;               // a changed status
    std::function<void(const GameStatusEvent&)> selectedGameStopped;  // a changed status without a server
};

class GameMonitor {
public:
    explicit GameMonitor(GameMonitorOptions options);
    ~GameMonitor();
    GameMonitor(const GameMonitor&) = delete;
    GameMonitor& operator=(const GameMonitor&) = delete;

    void start();
    // Ends the loop and waits for a pass in progress.
    void stop();
    // One pass on the calling thread (the loop runs the same).
    void runPass();

private:
    void loop(std::stop_token stop);

    GameMonitorOptions options_;
    std::mutex passMu_;  // one pass at a time; guards the fields below
    bool havePrevious_ = false;
    std::string previousID_;
    GameStatusEvent previous_;

    std::mutex loopMu_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

}  // namespace tarnwick
