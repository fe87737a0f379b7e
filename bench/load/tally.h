#pragma once
// Counts of what happened during the run, by name ("quick_ok", "quick_error: connection reset"), from every
// visitor at once.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tarnwick::bench {

class Tally {
public:
    void add(const std::string& name, std::int64_t count = 1) {
        std::lock_guard lock(mu_);
        counts_[name] += count;
    }
    std::map<std::string, std::int64_t> snapshot() const {
        std::lock_guard lock(mu_);
        return counts_;
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, std::int64_t> counts_;
};

}  // namespace tarnwick::bench
