#pragma once
// Probe jobs: several probe nodes (all on this machine) each test one public port of a session, in the
// background; clients poll the job until it is "completed". The nodes' blocking probes run on a fixed pool of
// threads made at start, so a probe never needs a new thread, and each user has only a few jobs running at once.

#include <nlohmann/json.hpp>

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwickd {

struct ProbeTarget {
    std::string sessionId;
    std::string proxyId;
    std::string host;
    int port = 0;
    std::string protocol;
    std::string probeType;
};

struct ProbeLimits {
    std::chrono::milliseconds timeout{2000};  // each wait of one node's probe
    std::size_t threads = 4;                  // node probes that run at the same time, over all users
    std::size_t perUser = 2;                  // jobs of one user that may run at once
};

class PortProbes {
public:
    explicit PortProbes(ProbeLimits limits = {});
    // Waits for the probes still running.
    ~PortProbes();
    PortProbes(const PortProbes&) = delete;
    PortProbes& operator=(const PortProbes&) = delete;

    // The new job as it stands now ("running"); probing continues in the background. Nothing when the user has
    // as many jobs running as the limit allows.
    std::optional<nlohmann::json> start(std::int64_t userId, const ProbeTarget& target);
    // The job, when it exists and belongs to the user.
    std::optional<nlohmann::json> find(std::int64_t userId, const std::string& probeId);

    const ProbeLimits& limits() const { return limits_; }

private:
    struct Job {
        std::int64_t userId = 0;
        nlohmann::json record;
    };
    struct Run;

    void probeNode(const std::shared_ptr<Run>& run, std::size_t node);
    void finish(const Run& run);

    ProbeLimits limits_;
    std::mutex mu_;
    std::map<std::string, Job> jobs_;
    std::map<std::int64_t, std::size_t> running_;  // jobs running per user
    boost::asio::thread_pool pool_;                // last: it goes first, while what its probes touch is still here
};

}  // namespace tarnwickd
