#include "probe/port_probes.h"

#include "probe/probe_node.h"
#include "store/password_hash.h"

#include <future>

namespace tarnwickd {

namespace {

struct ProbeNode {
    const char* id;
    const char* region;
};
constexpr ProbeNode kNodes[] = {{"probe-eu-1", "eu"}, {"probe-ru-1", "ru"}};
constexpr std::size_t kMaxJobs = 1000;

nlohmann::json resultJson(const ProbeNode& node, const std::string& host, const ProbeOutcome& outcome) {
    nlohmann::json out{{"nodeId", node.id},
                       {"region", node.region},
                       {"status", outcome.reachable ? "success" : "failed"},
                       {"stage", outcome.stage},
                       {"resolvedIp", host}};
    if (!outcome.errorCode.empty()) out["errorCode"] = outcome.errorCode;
    if (!outcome.error.empty()) out["error"] = outcome.error;
    if (outcome.connectMs) out["connectMs"] = *outcome.connectMs;
    if (outcome.gamePingMs) out["gamePingMs"] = *outcome.gamePingMs;
    if (outcome.responseMs) out["responseMs"] = *outcome.responseMs;
    if (!outcome.service.is_null()) out["service"] = outcome.service;
    return out;
}

}  // namespace

PortProbes::~PortProbes() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mu_);
        workers = std::move(workers_);
    }
    workers.clear();  // joins
}

nlohmann::json PortProbes::start(std::int64_t userId, const ProbeTarget& target) {
    std::string id = "probe-" + randomPassword(16);
    nlohmann::json record{{"probeId", id},           {"sessionId", target.sessionId}, {"proxyId", target.proxyId},
                          {"port", target.port},     {"protocol", target.protocol},   {"probeType", target.probeType},
                          {"status", "running"},     {"results", nlohmann::json::array()}};
    std::lock_guard lock(mu_);
    if (jobs_.size() >= kMaxJobs) jobs_.erase(jobs_.begin());
    jobs_[id] = Job{userId, record};
    // Finished workers are joined here; their join does not wait.
    std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([this, id, target, done] {
        // Every node probes at the same time, as nodes in different places would.
        std::vector<std::future<ProbeOutcome>> outcomes;
        for (std::size_t i = 0; i < std::size(kNodes); ++i) {
            outcomes.push_back(std::async(std::launch::async, [this, &target] {
                return probePort(target.host, target.port, target.probeType, timeout_);
            }));
        }
        nlohmann::json results = nlohmann::json::array();
        int reachable = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            ProbeOutcome outcome = outcomes[i].get();
            reachable += outcome.reachable ? 1 : 0;
            results.push_back(resultJson(kNodes[i], target.host, outcome));
        }
        std::string overall = reachable == 0 ? "unreachable" : reachable == static_cast<int>(outcomes.size()) ? "reachable" : "partial";
        std::lock_guard lock(mu_);
        if (auto it = jobs_.find(id); it != jobs_.end()) {
            it->second.record["status"] = "completed";
            it->second.record["overallStatus"] = overall;
            it->second.record["results"] = results;
        }
        *done = true;
    });
    workers_.push_back(Worker{std::move(thread), done});
    return record;
}

std::optional<nlohmann::json> PortProbes::find(std::int64_t userId, const std::string& probeId) {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(probeId);
    if (it == jobs_.end() || it->second.userId != userId) return std::nullopt;
    return it->second.record;
}

}  // namespace tarnwickd
