#pragma once
// The forward set as quick connect fills it and the tunnel announces it.

#include "connection/game_source.h"
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"

namespace tarnwick {

class Forwarding {
public:
    Forwarding(PortManager& ports, ProxyService& proxy, const GameSource& games)
        : ports_(ports), proxy_(proxy), games_(games) {}

    // A forward without a process name takes the running game's, else "unknown".
    Result<ForwardConfig> add(std::string_view protocol, int serverPort, int clientPort, std::string_view clientHost,
                              std::string_view processName);
    // Sends the whole set to the relay and waits until it acknowledged every public port.
    Status announce();

private:
    PortManager& ports_;
    ProxyService& proxy_;
    const GameSource& games_;
};

}  // namespace tarnwick
