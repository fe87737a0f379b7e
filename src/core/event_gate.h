#pragma once
// The one way events leave the back end: to the interface once it is there, dropped before (and after it went).
// A listener may look on for a while as well: a command run through this client hears what the interface hears.

#include "core/events.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tarnwick {

class EventGate final : public EventSink {
public:
    // Events reach `target` from now on; nullptr drops them again.
    void attach(EventSink* target) { target_.store(target); }
    bool attached() const { return target_.load() != nullptr; }

    // Ends the listening when it goes; its end waits for an event that is being delivered to it.
    class Listening {
    public:
        Listening(EventGate& gate, EventSink& listener) : gate_(&gate), listener_(&listener) {
            std::unique_lock lock(gate_->listenersMu_);
            gate_->listeners_.push_back(listener_);
        }
        ~Listening() {
            std::unique_lock lock(gate_->listenersMu_);
            auto& listeners = gate_->listeners_;
            listeners.erase(std::find(listeners.begin(), listeners.end(), listener_));
        }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        EventGate* gate_;
        EventSink* listener_;
    };

    void emitEvent(std::string_view name, const Json& payload) override {
        if (EventSink* target = target_.load()) target->emitEvent(name, payload);
        std::shared_lock lock(listenersMu_);
        for (EventSink* listener : listeners_) listener->emitEvent(name, payload);
    }

private:
    std::atomic<EventSink*> target_{nullptr};
    std::shared_mutex listenersMu_;
    std::vector<EventSink*> listeners_;
};

}  // namespace tarnwick
