#pragma once
// Lets only the newest attempt to forward a server win: every attempt gets a sequence number under its key, an
// older attempt gives up as soon as it sees a newer one, and the completed one becomes the active forward.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tarnwick {

class AutoForwardTracker {
public:
    std::uint64_t beginAutoForward(const std::string& key);
    bool autoForwardCurrent(const std::string& key, std::uint64_t sequence) const;
    // Makes the key active when the attempt is still the pending one.
    bool completeAutoForward(const std::string& key, std::uint64_t sequence);
    // Runs on every way out of an attempt; forgets the attempt when it is still pending.
    void finishAutoForwardAttempt(const std::string& key, std::uint64_t sequence);
    // Forgets the key's pending attempt; true when the key was the active forward.
    bool cancelAutoForward(const std::string& key);
    // The tunnel went down: nothing is pending or active any more (the counter keeps counting).
    void clearAutoForwardTracking();
    std::string activeKey() const;

private:
    mutable std::mutex mu_;
    std::uint64_t counter_ = 0;
    std::map<std::string, std::uint64_t> pending_;
    std::string active_;
};

}  // namespace tarnwick
