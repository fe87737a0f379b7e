/*
 * Tracks auto-forward attempts under one mutex. beginAutoForward stamps a key with the next
 * counter value, and a running attempt asks autoForwardCurrent whether a newer begin has replaced
 * it. completeAutoForward or finishAutoForwardAttempt then retire the attempt, and only completion
 * sets the active key. The counter only grows, so a replaced attempt can never match again.
 */
#include "gamedetect/auto_forward_tracker.h"

namespace tarnwick {

std::uint64_t AutoForwardTracker::beginAutoForward(const std::string& key) {
    std::lock_guard lock(mu_);
    // Overwrites any older attempt's number for the key: beginning "a" twice returns 1 and then 2,
    // and only 2 can complete.
    pending_[key] = ++counter_;
    return counter_;
}

bool AutoForwardTracker::autoForwardCurrent(const std::string& key, std::uint64_t sequence) const {
    std::lock_guard lock(mu_);
    auto it = pending_.find(key);
    return it != pending_.end() && it->second == sequence;
}

bool AutoForwardTracker::completeAutoForward(const std::string& key, std::uint64_t sequence) {
    std::lock_guard lock(mu_);
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second != sequence) return false;
    pending_.erase(it);
    active_ = key;
    return true;
}

void AutoForwardTracker::finishAutoForwardAttempt(const std::string& key, std::uint64_t sequence) {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(key); it != pending_.end() && it->second == sequence) pending_.erase(it);
}

bool AutoForwardTracker::cancelAutoForward(const std::string& key) {
    std::lock_guard lock(mu_);
    pending_.erase(key);
    // An empty key is never treated as active, even though active_ starts out empty.
    if (!active_.empty() && active_ == key) {
        active_.clear();
        return true;
    }
    return false;
}

void AutoForwardTracker::clearAutoForwardTracking() {
    std::lock_guard lock(mu_);
    pending_.clear();
    active_.clear();
}

std::string AutoForwardTracker::activeKey() const {
    std::lock_guard lock(mu_);
    return active_;
}

}  // namespace tarnwick
