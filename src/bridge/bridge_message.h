#pragma once
// The bridge's messages on its WebSocket, as JSON text:
//   page → client   {"id": n, "op": "Name", "args": [...]}            a call of an operation
//   client → page   {"id": n, "result": ...} or {"id": n, "error": "text"}   its answer
//   client → page   {"event": "name", "payload": ...}                  an event, to every open page

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::bridge {

struct BridgeCall {
    Json id;  // echoed in the answer as sent (a number or a string)
    std::string op;
    Json args = Json::array();
    // Set when the message is not a call; the answer then carries it as its error (with the id when one was read).
    std::optional<std::string> error;
};

BridgeCall parseBridgeCall(std::string_view text);

std::string encodeResult(const Json& id, const OrderedJson& result);
std::string encodeError(const Json& id, std::string_view error);
std::string encodeEvent(std::string_view name, const Json& payload);

}  // namespace tarnwick::bridge
