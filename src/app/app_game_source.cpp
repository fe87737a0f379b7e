#include "app/app_game_source.h"

#include "gameservers/minecraft/voice_chat_config.h"

namespace tarnwick {

std::optional<GameDefaults> AppGameSource::defaults(std::string_view id) const {
    GameHandle game = games_.GetGame(id);
    if (!game) return std::nullopt;
    auto presentation = games_.GetPresentation(id);
    return GameDefaults{game->config.Protocol,
                        game->config.DefaultPorts.empty() ? 0 : game->config.DefaultPorts.front().Port,
                        presentation && !presentation->Name.empty() ? presentation->Name : game->config.Name};
}

// An external server's own configuration is only updated where it is already there: its folder is the user's.
Result<bool> AppGameSource::configureExternalVoiceChat(const std::string& folder,
                                                       const QuickConnectAddress& address) const {
    return writeVoiceChatServerConfig(folder, {address.ClientPort, address.Host, address.Port},
                                      {.createIfMissing = false, .search = true});
}

}  // namespace tarnwick
