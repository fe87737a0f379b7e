#pragma once
// Opening, watching and closing the one tunnel: the check for a session on another device before connecting,
// "connection:status" for the interface, the tray's connection line, and the hand-over to re-establishment
// when the tunnel drops by itself.

#include "connection/connection_api.h"
#include "connection/game_source.h"
#include "connection/latency_monitor.h"
#include "connection/localize.h"
#include "connection/reestablish.h"
#include "core/event_gate.h"
#include "core/storage/state.h"
#include "gamedetect/auto_forward_tracker.h"
#include "platform/system_info.h"
#include "platform/tray_indicator.h"
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"

#include <map>
#include <string>

namespace tarnwick {

struct ConnectionServiceParts {
    ProxyService& proxy;
    PortManager& ports;
    StateManager& state;
    ConnectionApi& api;
    const GameSource& games;
    const SystemInfo& system;
    EventGate& events;
    TrayIndicator& tray;
    AutoForwardTracker& autoForward;
    LatencyMonitor& latency;
    TunnelReestablishment& reestablishment;
    Localize localize;
};

class ConnectionService {
public:
    explicit ConnectionService(ConnectionServiceParts parts) : parts_(std::move(parts)) {}

    // Opens the tunnel with `token`; a non-empty purpose replaces the client information's "client_purpose". The
    // port configuration is the caller's to send.
    Status connect(const std::string& host, int port, const std::string& token, const std::string& purpose);
    // Ends the tunnel, forgets the session and the forward set.
    Status disconnect();
    ConnectionStatus status() const { return parts_.proxy.GetStatus(); }
    // What the tunnel tells the relay about this client.
    std::map<std::string, std::string> clientInfo() const;
    // The tunnel's report that it ended by itself.
    void tunnelEnded(const ConnectionStatus& status, const Error& error);

private:
    ConnectionServiceParts parts_;
};

}  // namespace tarnwick
