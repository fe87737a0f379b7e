#pragma once
// The one table of the events the page listens to, with their payloads: frontend/src/bridge/events.ts is
// generated from it (tarnwick-bridge-typings). The back end emits each under the name given here.

#include "bridge/operation_args.h"

#include <span>
#include <string_view>

namespace tarnwick::bridge {

struct BridgeEventType {
    std::string_view name;
    TsType payload;
    // Emitted inside the page, never by the client.
    bool pageOwn = false;
};

std::span<const BridgeEventType> eventTable();

}  // namespace tarnwick::bridge
