#pragma once
// Named events with one JSON payload, from the back end to the interface.

#include "core/json.h"

#include <string_view>

namespace tarnwick {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emitEvent(std::string_view name, const Json& payload) = 0;
};

}  // namespace tarnwick
