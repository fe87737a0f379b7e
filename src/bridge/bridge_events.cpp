/*
 * Encodes each event once and hands the text to the shared state's broadcast.
 */
#include "bridge/bridge_events.h"

#include "bridge/bridge_message.h"
#include "bridge/bridge_state.h"

namespace tarnwick::bridge {

void BridgeEvents::emitEvent(std::string_view name, const Json& payload) {
    state_->broadcast(encodeEvent(name, payload));
}

}  // namespace tarnwick::bridge
