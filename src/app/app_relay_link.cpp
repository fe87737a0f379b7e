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

void AppRelayLink::disconnect() { (void)app_.DisconnectFromProxy(); }

bool AppRelayLink::startAutoReconnect() {
    app_.startAutoReconnect();
    return true;
}

}  // namespace tarnwick
