#pragma once
// The relay tunnel as the stop handling of the selected game sees it.

#include "gamedetect/game_stop_handling.h"

namespace tarnwick {

class App;

class AppRelayLink final : public RelayLink {
public:
    explicit AppRelayLink(App& app) : app_(app) {}
    bool isConnected() override;
    Result<bool> autoReconnectEnabled() override;
    void disconnect() override;
    bool startAutoReconnect() override;

private:
    App& app_;
};

}  // namespace tarnwick
