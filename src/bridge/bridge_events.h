#pragma once
// The back end's events on their way to the interface: each is sent to every open page as
// {"event": name, "payload": payload}. Events while no page is open are dropped, like events before the start hook.

#include "core/events.h"

#include <memory>

namespace tarnwick::bridge {

class BridgeState;

class BridgeEvents final : public EventSink {
public:
    explicit BridgeEvents(std::shared_ptr<BridgeState> state) : state_(std::move(state)) {}
    void emitEvent(std::string_view name, const Json& payload) override;

private:
    std::shared_ptr<BridgeState> state_;
};

}  // namespace tarnwick::bridge
