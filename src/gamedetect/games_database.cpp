/*
 * Keeps the game definitions, their presentations and the display order in three containers under
 * one shared mutex, seeded from the built-in defaults. Reads take a shared lock and return handles
 * or copies. Adding or loading builds definitions before taking the exclusive lock, and addLocked
 * keeps the three containers consistent. Saving writes every definition's config as a JSON array.
 */
#include "gamedetect/games_database.h"

#include "core/file_io.h"
#include "gamedetect/default_games.h"

#include <algorithm>
#include <mutex>

namespace tarnwick {

GamesDatabase::GamesDatabase() {
    DefaultGames defaults = defaultGames();
    for (auto& presentation : defaults.presentations) presentations_[presentation.ID] = presentation;
    for (auto& game : defaults.games) {
        // The id is copied first because game is moved into makeGameDefinition in the same
        // statement.
        std::string id = game.ID;
        games_[id] = makeGameDefinition(std::move(game));
    }
    // Only ids listed here are returned by GetAllGames; a default game missing from the display
    // order is still reachable through GetGame.
    order_ = defaults.displayOrder;
}

GameHandle GamesDatabase::GetGame(std::string_view id) const {
    std::shared_lock lock(mu_);
    auto it = games_.find(id);
    // An unknown id yields nullptr.
    return it == games_.end() ? nullptr : it->second;
}

std::optional<GamePresentation> GamesDatabase::GetPresentation(std::string_view id) const {
    std::shared_lock lock(mu_);
    auto it = presentations_.find(id);
    if (it == presentations_.end()) return std::nullopt;
    return it->second;
}

std::vector<GameHandle> GamesDatabase::GetAllGames() const {
    std::shared_lock lock(mu_);
    std::vector<GameHandle> out;
    // The result follows the display order and skips ids that have no definition, so a removed
    // game never appears.
    for (const auto& id : order_) {
        if (auto it = games_.find(id); it != games_.end()) out.push_back(it->second);
    }
    return out;
}

std::vector<GameHandle> GamesDatabase::GetAutoDetectableGames() const {
    auto all = GetAllGames();
    // A game must be both enabled and marked for auto-detection to stay in the list.
    std::erase_if(all, [](const GameHandle& game) { return !game->config.Enabled || !game->config.AutoDetect; });
    return all;
}

void GamesDatabase::AddGame(GameConfig config) {
    // Compiling the patterns happens outside the lock.
    GameHandle game = makeGameDefinition(std::move(config));
    std::unique_lock lock(mu_);
    addLocked(std::move(game));
}

void GamesDatabase::addLocked(GameHandle game) {
    const std::string& id = game->config.ID;
    // The id is appended only the first time, so replacing a game keeps its display position.
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
    // An existing presentation is kept; a new game gets one built from its name, with the other
    // fields empty.
    if (!presentations_.contains(id)) presentations_[id] = GamePresentation{id, game->config.Name, "", "", "", ""};
    // Replacing the entry leaves older handles held by callers valid, since they are shared
    // pointers.
    games_[id] = std::move(game);
}

void GamesDatabase::RemoveGame(std::string_view id) {
    std::unique_lock lock(mu_);
    // Removes the id from all three containers; an unknown id changes nothing.
    if (auto it = games_.find(id); it != games_.end()) games_.erase(it);
    if (auto it = presentations_.find(id); it != presentations_.end()) presentations_.erase(it);
    if (auto it = std::find(order_.begin(), order_.end(), id); it != order_.end()) order_.erase(it);
}

Status GamesDatabase::SaveToFile(const std::filesystem::path& path) const {
    OrderedJson all = OrderedJson::array();
    {
        std::shared_lock lock(mu_);
        // Iterates the map, not the display order, so the file follows map order; presentations
        // are not saved.
        for (const auto& [id, game] : games_) all.push_back(encodeRecord(game->config));
    }
    std::error_code ec;
    if (path.has_parent_path()) {
        // Missing parent folders are created first, because the atomic write would otherwise fail.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return errorf("create folder {}: {}", path.parent_path().string(), ec.message());
    }
    using std::filesystem::perms;
    if (auto failure = fileio::writeFileAtomic(
            path, dumpIndented(all), perms::owner_read | perms::owner_write | perms::group_read | perms::others_read)) {
        return failure->cause;
    }
    return {};
}

Status GamesDatabase::LoadFromFile(const std::filesystem::path& path) {
    auto bytes = fileio::readFileIfExists(path, fileio::kLargeFileLimit);
    if (!bytes) return bytes.error();
    // Unlike the reader, this treats a missing file as an error.
    if (!*bytes) return errorf("open {}: no such file", path.string());
    auto parsed = parseJson(**bytes);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return errorf("expected a JSON array of games, got {}", parsed->type_name());
    std::vector<GameHandle> games;
    // The whole file is decoded before the lock is taken, so one bad element returns its error
    // with nothing added.
    for (const auto& element : *parsed) {
        auto config = decodeRecord<GameConfig>(element);
        if (!config) return config.error();
        games.push_back(makeGameDefinition(std::move(*config)));
    }
    std::unique_lock lock(mu_);
    // Loaded games are merged into the database, replacing entries with the same id and leaving
    // the others in place.
    for (auto& game : games) addLocked(std::move(game));
    return {};
}

GameHandle GamesDatabase::FindGameByProcessName(std::string_view name) const {
    std::shared_lock lock(mu_);
    for (const auto& [id, game] : games_) {
        const auto& names = game->config.ProcessNames;
        // Exact, case-sensitive comparison against the configured names, not the lower-cased ones;
        // the first hit in map order wins.
        if (std::find(names.begin(), names.end(), name) != names.end()) return game;
    }
    return nullptr;
}

}  // namespace tarnwick
