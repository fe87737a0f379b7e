#include "app/app_game_source.h"

namespace tarnwick {

std::optional<GameDefaults> AppGameSource::defaults(std::string_view id) const {
    GameHandle game = games_.GetGame(id);
    if (!game) return std::nullopt;
    return GameDefaults{game->config.Protocol, game->config.DefaultPorts.empty() ? 0 : game->config.DefaultPorts.front().Port};
}

}  // namespace tarnwick
