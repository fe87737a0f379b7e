#pragma once
// What the interface asks of quick connect.

#include "core/records/record_mapping.h"

#include <string>

namespace tarnwick {

struct QuickConnectOptions {
    std::string ProxyID;  // a relay id, or "" / "random" for the best one
    bool ForceNewToken = false;

    static constexpr std::string_view kRecordName = "QuickConnectOptions";
};
// The bridge reads it with its own messages (bridge/operation_args.cpp); the description gives its typings.
template <class Map>
void mapRecord(Map& m, QuickConnectOptions& r) {
    m.text("proxyId", r.ProxyID);
    m.flag("forceNewToken", r.ForceNewToken);
}

}  // namespace tarnwick
