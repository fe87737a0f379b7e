/*
 * Answers detection requests by running one process scan and picking, for each game, the process
 * whose GameID matches. Each scan goes through scanner_, which reads database_. ScanAllGames also
 * caches its results with a timestamp for GetLastScanResults, under lastScanMu_.
 */
#include "gamedetect/game_service.h"

#include "gamedetect/minecraft_selection.h"

namespace tarnwick {

GameDetectionService::GameDetectionService(GameServiceOptions options)
    : options_(std::move(options)), scanner_(database_, *options_.processes, *options_.prober, options_.scanner) {}

GameStatus GameDetectionService::statusFor(const GameConfig& game, const std::vector<ProcessInfo>& results) const {
    std::vector<ProcessInfo> matching;
    for (const auto& result : results) {
        if (result.GameID == game.ID) matching.push_back(result);
    }
    std::optional<ProcessInfo> chosen;
    // Minecraft picks among its matches through selectMinecraftProcess; any other game takes the
    // first matching process.
    if (game.ID == "minecraft")
        chosen = selectMinecraftProcess(matching);
    else if (!matching.empty())
        chosen = matching.front();

    GameStatus status;
    if (!chosen) {
        // A game that is not running still carries its record, so callers can name it.
        status.Game = game;
        return status;
    }
    status.IsRunning = true;
    // The reported record can differ from the configured one for this process, and the protocol
    // below is read from the reported record, so this must come first.
    status.Game = minecraftStatusGameForProcess(game, *chosen);
    status.DetectedHost = chosen->DetectedHost;
    status.DetectedPort = chosen->DetectedPort;
    status.Protocol = status.Game->Protocol;
    status.AdditionalPorts = chosen->AdditionalPorts;
    // Moved last because the lines above still read from chosen.
    status.Process = std::move(chosen);
    return status;
}

GameStatus GameDetectionService::DetectGame(std::string_view id) {
    auto game = database_.GetGame(id);
    if (!game) {
        GameStatus status;
        // An unknown id is reported as not running with the error text, without scanning.
        status.Error = "game not found: " + std::string(id);
        return status;
    }
    auto results = scanner_.ScanForGames();
    if (!results) {
        GameStatus status;
        status.Game = game->config;
        status.Error = results.errorText();
        return status;
    }
    return statusFor(game->config, *results);
}

std::vector<GameStatus> GameDetectionService::ScanAllGames() {
    auto games = database_.GetAutoDetectableGames();
    auto results = scanner_.ScanForGames();
    std::vector<GameStatus> statuses;
    if (!results) {
        // When the scan fails, every auto-detectable game gets the same error text.
        for (const auto& game : games) {
            GameStatus status;
            status.Game = game->config;
            status.Error = results.errorText();
            statuses.push_back(std::move(status));
        }
        return statuses;
    }
    {
        std::lock_guard lock(lastScanMu_);
        // Only a successful full scan is cached, as a copy of the results, and DetectGame never
        // updates the cache.
        lastScan_ = std::make_pair(*results, std::chrono::system_clock::now());
    }
    for (const auto& game : games) statuses.push_back(statusFor(game->config, *results));
    return statuses;
}

std::optional<std::pair<std::vector<ProcessInfo>, std::chrono::system_clock::time_point>>
GameDetectionService::GetLastScanResults() const {
    std::lock_guard lock(lastScanMu_);
    // Returns a copy taken under the lock, so callers never share the cached vector.
    return lastScan_;
}

}  // namespace tarnwick
