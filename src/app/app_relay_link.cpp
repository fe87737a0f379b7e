/*
 * Reads the auto-reconnect flag from stored settings and passes load errors through.
 */
#include "app/app_relay_link.h"

namespace tarnwick {

Result<bool> AppRelayLink::autoReconnectEnabled() {
    auto settings = storage_.LoadUpdateSettings();
    if (!settings) return settings.error();
    return settings->AutoReconnectEnabled;
}

}  // namespace tarnwick
