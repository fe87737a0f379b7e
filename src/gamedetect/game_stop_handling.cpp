/*
 * Decides what happens to the relay tunnel when the selected game stops. It skips an unconnected
 * tunnel, disconnects unless automatic reconnection is both readable and on, and falls back to
 * disconnecting when reconnection cannot start.
 */
#include "gamedetect/game_stop_handling.h"

#include "core/log.h"

namespace tarnwick {

void handleSelectedGameStopped(RelayLink& relay) {
    if (!relay.isConnected()) {
        logf("[APP] Tunnel is not connected; reconnection skipped");
        return;
    }
    auto enabled = relay.autoReconnectEnabled();
    // An unreadable setting is treated as off, so the tunnel is closed.
    if (!enabled) {
        logf("[APP] Cannot read the update settings ({}); disconnecting from the relay", enabled.errorText());
        relay.disconnect();
        return;
    }
    if (!*enabled) {
        logf("[APP] Automatic reconnection is off; disconnecting from the relay");
        relay.disconnect();
        return;
    }
    logf("[APP] Automatic reconnection is on; starting it");
    // If reconnection cannot start, the tunnel is closed so it is not left forwarding to a stopped
    // server.
    if (!relay.startAutoReconnect()) {
        logf("[APP] Automatic reconnection is not available; disconnecting from the relay");
        relay.disconnect();
    }
}

}  // namespace tarnwick
