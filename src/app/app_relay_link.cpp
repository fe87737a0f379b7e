#include "app/app_relay_link.h"

#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

bool AppRelayLink::isConnected() { return app_.proxy_->GetStatus().Connected; }

Result<bool> AppRelayLink::autoReconnectEnabled() {
    auto settings = app_.storage_->LoadUpdateSettings();
    if (!settings) return settings.error();
    return settings->AutoReconnectEnabled;
}

void AppRelayLink::disconnect() { app_.disconnectRelay(); }

bool AppRelayLink::startAutoReconnect() {
    std::function<void()> start;
    {
        std::shared_lock lock(app_.mu_);
        start = app_.autoReconnectStarter_;
    }
    if (!start) return false;
    start();
    return true;
}

}  // namespace tarnwick
