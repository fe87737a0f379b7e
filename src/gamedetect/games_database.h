#pragma once
// The games the client recognises: a record and a presentation per game id, and the order the interface lists
// them in. Records are prepared once when added and handed out shared; they never change after that (a changed
// game is added as a new record).

#include "gamedetect/game_definition.h"

#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarnwick {

class GamesDatabase {
public:
    // The built-in games.
    GamesDatabase();

    // Exact, case-sensitive id.
    GameHandle GetGame(std::string_view id) const;
    std::optional<GamePresentation> GetPresentation(std::string_view id) const;
    // In display order, disabled games included.
    std::vector<GameHandle> GetAllGames() const;
    // Enabled games that take part in scanning, in display order.
    std::vector<GameHandle> GetAutoDetectableGames() const;

    // Replaces a record of the same id in place; a new id goes to the end of the order and gets a presentation
    // of its id and name unless it has one.
    void AddGame(GameConfig config);
    void RemoveGame(std::string_view id);

    // The records as one JSON array (folder 0755, file 0644).
    Status SaveToFile(const std::filesystem::path& path) const;
    // Adds every record of a JSON array; a file that cannot be read or decoded changes nothing.
    Status LoadFromFile(const std::filesystem::path& path);

    // A record whose process names contain exactly `name` (case and extension count).
    GameHandle FindGameByProcessName(std::string_view name) const;

private:
    void addLocked(GameHandle game);

    mutable std::shared_mutex mu_;
    std::map<std::string, GameHandle, std::less<>> games_;
    std::map<std::string, GamePresentation, std::less<>> presentations_;
    std::vector<std::string> order_;
};

}  // namespace tarnwick
