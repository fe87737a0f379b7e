#pragma once
// Probe jobs: several probe nodes (all on this machine) each test one public port of a session, in the
// background; clients poll the job until it is "completed".

#include <nlohmann/json.hpp>

#include <chrono>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwickd {

struct ProbeTarget {
    std::string sessionId;
    std::string proxyId;
    std::string host;
    int port = 0;
    std::string protocol;
    std::string probeType;
};

class PortProbes {
public:
    explicit PortProbes(std::chrono::milliseconds timeout = std::chrono::seconds(2)) : timeout_(timeout) {}
    ~PortProbes();

    // The new job as it stands now ("running"); probing continues in the background.
    nlohmann::json start(std::int64_t userId, const ProbeTarget& target);
    // The job, when it exists and belongs to the user.
    std::optional<nlohmann::json> find(std::int64_t userId, const std::string& probeId);

private:
    struct Job {
        std::int64_t userId = 0;
        nlohmann::json record;
    };

    std::chrono::milliseconds timeout_;
    std::mutex mu_;
    std::map<std::string, Job> jobs_;
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
};

}  // namespace tarnwickd
