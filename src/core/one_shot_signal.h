#pragma once
// A signal that fires once and stays fired, waited on by any number of threads, each wait bounded or stoppable.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tarnwick {

class OneShotSignal {
public:
    // True for the call that fired it.
    bool fire() {
        {
            std::lock_guard lock(mu_);
            if (fired_) return false;
            fired_ = true;
        }
        cv_.notify_all();
        return true;
    }

    bool fired() const {
        std::lock_guard lock(mu_);
        return fired_;
    }

    // True when it fired within `timeout`; false on time-out or a stop request.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) const {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, stop, timeout, [this] { return fired_; });
        return fired_;
    }

    // False only on a stop request.
    bool wait(std::stop_token stop = {}) const {
        std::unique_lock lock(mu_);
        cv_.wait(lock, stop, [this] { return fired_; });
        return fired_;
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable_any cv_;
    bool fired_ = false;
};

}  // namespace tarnwick
