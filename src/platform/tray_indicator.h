#pragma once
// What the tray shows of the client: whether the tunnel is up, the address friends join, the relay's latency and
// the selected game. The tray implements it; without a tray nothing is shown. Every call may come from any thread
// and returns without waiting for the tray to redraw.

#include <string>

namespace tarnwick {

class TrayIndicator {
public:
    virtual ~TrayIndicator() = default;
    virtual void SetConnectionState(bool connected, const std::string& address) = 0;
    virtual void SetPingText(const std::string& text) = 0;
    virtual void SetGameStatus(bool running, const std::string& name, int port) = 0;
    // Redraws without a state change (the language may have changed).
    virtual void Refresh() = 0;
};

}  // namespace tarnwick
