#pragma once
// The one way events leave the back end: to the interface once it is there, dropped before (and after it went).

#include "core/events.h"

#include <atomic>

namespace tarnwick {

class EventGate final : public EventSink {
public:
    // Events reach `target` from now on; nullptr drops them again.
    void attach(EventSink* target) { target_.store(target); }
    bool attached() const { return target_.load() != nullptr; }

    void emitEvent(std::string_view name, const Json& payload) override {
        if (EventSink* target = target_.load()) target->emitEvent(name, payload);
    }

private:
    std::atomic<EventSink*> target_{nullptr};
};

}  // namespace tarnwick
