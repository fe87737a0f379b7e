#pragma once
// The game detection service: the games database and the process scanner, answering whether a game's server
// runs and where.

#include "gamedetect/game_status.h"
#include "gamedetect/games_database.h"
#include "gamedetect/process_scanner.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarnwick {

struct GameServiceOptions {
    std::shared_ptr<ProcessSource> processes;
    std::shared_ptr<EndpointProber> prober;
    ScannerOptions scanner;
};

class GameDetectionService {
public:
    explicit GameDetectionService(GameServiceOptions options);

    GamesDatabase& database() { return database_; }
    std::vector<GameHandle> GetGames() const { return database_.GetAllGames(); }
    GameHandle GetGame(std::string_view id) const { return database_.GetGame(id); }
    std::optional<GamePresentation> GetPresentation(std::string_view id) const { return database_.GetPresentation(id); }
    void AddGame(GameConfig config) { database_.AddGame(std::move(config)); }
    void RemoveGame(std::string_view id) { database_.RemoveGame(id); }

    // Scans once and reports the game's server; an unknown id or a failed scan is a not-running status with
    // the error.
    GameStatus DetectGame(std::string_view id);
    GameStatus DetectMinecraft() { return DetectGame("minecraft"); }
    // One scan, one status per auto-detectable game in display order.
    std::vector<GameStatus> ScanAllGames();
    std::optional<std::pair<std::vector<ProcessInfo>, std::chrono::system_clock::time_point>> GetLastScanResults()
        const;

    // Ports are checked by the relay; a local test cannot tell whether a game may use one.
    bool CheckPortAvailable(int, std::string_view) const { return true; }

private:
    GameStatus statusFor(const GameConfig& game, const std::vector<ProcessInfo>& results) const;

    GameServiceOptions options_;
    GamesDatabase database_;
    ProcessScanner scanner_;
    mutable std::mutex lastScanMu_;
    std::optional<std::pair<std::vector<ProcessInfo>, std::chrono::system_clock::time_point>> lastScan_;
};

}  // namespace tarnwick
