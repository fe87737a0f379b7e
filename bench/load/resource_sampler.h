#pragma once
// The relay's resident memory and open descriptors, read from procfs a few times a second on a thread of its
// own, so that the highest point between two looks at the figures is not missed.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick::bench {

struct ResourceSample {
    double rssKilobytes = 0;
    int descriptors = 0;
};

// Open descriptors of a process (entries of /proc/PID/fd).
std::optional<int> openDescriptors(pid_t pid);
std::optional<ResourceSample> sampleResources(pid_t pid);

class ResourceSampler {
public:
    ResourceSampler(pid_t pid, std::chrono::milliseconds interval);
    ~ResourceSampler();
    ResourceSampler(const ResourceSampler&) = delete;
    ResourceSampler& operator=(const ResourceSampler&) = delete;

    // The highest of each figure since the sampler started (or since resetPeak()).
    ResourceSample peak() const;
    void resetPeak();

private:
    void run(std::stop_token stop);

    pid_t pid_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mu_;
    ResourceSample peak_;
    std::jthread thread_;
};

}  // namespace tarnwick::bench
