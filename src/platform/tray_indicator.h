#pragma once
// What the tray shows of the connection: whether it is up, the address friends join, and the relay's latency.
// The tray implements it; without a tray nothing is shown.

#include <string>

namespace tarnwick {

class TrayIndicator {
public:
    virtual ~TrayIndicator() = default;
    virtual void SetConnectionState(bool connected, const std::string& address) = 0;
    virtual void SetPingText(const std::string& text) = 0;
};

}  // namespace tarnwick
