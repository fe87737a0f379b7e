/*
 * Reads a process's resident memory and open descriptor count from procfs, and keeps a running
 * maximum of both on a background jthread. The thread starts in the constructor and samples once
 * per interval until the jthread's destructor requests stop, which also cuts the current wait
 * short. peak and resetPeak share the maximum under a mutex.
 */
#include "resource_sampler.h"

#include "../tunnel/process_stats.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <string>

namespace tarnwick::bench {

std::optional<int> openDescriptors(pid_t pid) {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) return std::nullopt;
    int count = 0;
    // An error at any step of the walk makes the whole count unknown rather than partial.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        ++count;
    }
    return count;
}

std::optional<ResourceSample> sampleResources(pid_t pid) {
    auto rss = residentKilobytes(pid);
    auto fds = openDescriptors(pid);
    // A sample has both figures or none.
    if (!rss || !fds) return std::nullopt;
    return ResourceSample{*rss, *fds};
}

ResourceSampler::ResourceSampler(pid_t pid, std::chrono::milliseconds interval)
    : pid_(pid), interval_(interval), thread_([this](std::stop_token stop) { run(stop); }) {}

ResourceSampler::~ResourceSampler() = default;

ResourceSample ResourceSampler::peak() const {
    std::lock_guard lock(mu_);
    return peak_;
}

void ResourceSampler::resetPeak() {
    std::lock_guard lock(mu_);
    peak_ = {};
}

void ResourceSampler::run(std::stop_token stop) {
    std::mutex waitMu;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        if (auto sample = sampleResources(pid_)) {
            std::lock_guard lock(mu_);
            // Each figure keeps its own maximum, so the peak may combine figures from two
            // different moments.
            peak_.rssKilobytes = std::max(peak_.rssKilobytes, sample->rssKilobytes);
            peak_.descriptors = std::max(peak_.descriptors, sample->descriptors);
        }
        std::unique_lock lock(waitMu);
        // The predicate is always false, so the wait lasts the full interval unless stop is
        // requested. The local mutex is there only because the wait needs a lock.
        wake.wait_for(lock, stop, interval_, [] { return false; });
    }
}

}  // namespace tarnwick::bench
