#pragma once
// What the tray shows: the tunnel, the selected game and the relay's latency, as the rest of the client last
// reported them.

#include <string>

namespace tarnwick::tray {

struct State {
    bool IsConnected = false;
    bool GameRunning = false;
    std::string GameName;
    std::string ServerAddress;  // the public address friends join; empty when unknown or not connected
    std::string PingText;       // already formatted ("23 ms"); empty while no latency is measured
    int GamePort = 0;
};

}  // namespace tarnwick::tray
