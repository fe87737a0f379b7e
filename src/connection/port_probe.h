#pragma once
// Checking from outside that the public address reaches the game: a probe job at the service for the stored
// session.

#include "connection/connection_api.h"
#include "core/storage/state.h"

#include <string>

namespace tarnwick {

class PortProbes {
public:
    PortProbes(ConnectionApi& api, StateManager& state) : api_(api), state_(state) {}

    Result<PortProbeJob> start(const std::string& probeType);
    Result<PortProbeJob> get(const std::string& probeID);

private:
    ConnectionApi& api_;
    StateManager& state_;
};

}  // namespace tarnwick
