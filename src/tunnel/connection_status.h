#pragma once
// The tunnel's state as the interface sees it.

#include "core/json.h"

#include <string>

namespace tarnwick {

struct ConnectionStatus {
    bool Connected = false;
    std::string Host;
    int Port = 0;
    std::string Error;
    bool Reconnecting = false;
    int RetryInSeconds = 0;
};

inline OrderedJson toJson(const ConnectionStatus& status) {
    OrderedJson out;
    out["connected"] = status.Connected;
    out["host"] = status.Host;
    out["port"] = status.Port;
    if (!status.Error.empty()) out["error"] = status.Error;
    out["reconnecting"] = status.Reconnecting;
    out["retryInSeconds"] = status.RetryInSeconds;
    return out;
}

}  // namespace tarnwick
