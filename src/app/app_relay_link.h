/*
 * Adapts ConnectionService, ReconnectSeries and Storage to the RelayLink interface that game stop
 * handling uses. It holds only references, so all three must outlive it.
 */
#pragma once
// The relay tunnel as the stop handling of the selected game sees it.

#include "connection/connection_service.h"
#include "connection/reconnect_series.h"
#include "core/storage/storage.h"
#include "gamedetect/game_stop_handling.h"

namespace tarnwick {

class AppRelayLink final : public RelayLink {
public:
    AppRelayLink(ConnectionService& connection, ReconnectSeries& reconnect, Storage& storage)
        : connection_(connection), reconnect_(reconnect), storage_(storage) {}
    bool isConnected() override { return connection_.status().Connected; }
    Result<bool> autoReconnectEnabled() override;
    // The result of disconnect is discarded.
    void disconnect() override { (void)connection_.disconnect(); }
    // Starts the reconnect series and reports true regardless of what the series does.
    bool startAutoReconnect() override {
        reconnect_.start();
        return true;
    }

private:
    ConnectionService& connection_;
    ReconnectSeries& reconnect_;
    Storage& storage_;
};

}  // namespace tarnwick
