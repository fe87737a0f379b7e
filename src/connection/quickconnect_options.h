#pragma once
// What the interface asks of quick connect.

#include <string>

namespace tarnwick {

struct QuickConnectOptions {
    std::string ProxyID;  // a relay id, or "" / "random" for the best one
    bool ForceNewToken = false;
};

}  // namespace tarnwick
