/*
 * Runs probe jobs. start records a job as running and posts one task per entry of kNodes onto the
 * thread pool. Each task probes the target, stores its outcome in the shared Run under mu_, and
 * the task that brings the count of outstanding nodes to zero folds all outcomes into the job's
 * record. mu_ guards jobs_, running_ and each Run's counter, so find sees a record that is either
 * running or completed. start takes the user's count in running_ and finish gives it back.
 */
#include "probe/port_probes.h"

#include "log.h"
#include "probe/probe_node.h"
#include "store/password_hash.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <vector>

namespace tarnwickd {

namespace {

struct ProbeNode {
    const char* id;
    const char* region;
};
constexpr ProbeNode kNodes[] = {{"probe-eu-1", "eu"}, {"probe-ru-1", "ru"}};
// Cap on stored job records. When it is reached, start drops the record whose id sorts first,
// since jobs_ is ordered by id.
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

// A node whose probe failed in an unforeseen way reports that, instead of taking the service down.
ProbeOutcome failedProbe(const std::string& why) {
    ProbeOutcome outcome;
    outcome.stage = "connect";
    outcome.errorCode = "PROBE_FAILED";
    outcome.error = why;
    return outcome;
}

}  // namespace

// One job while its nodes probe; each node's outcome lands in its slot, and the last node to finish completes it.
struct PortProbes::Run {
    std::string id;
    std::int64_t userId = 0;
    ProbeTarget target;
    // One slot per node, indexed like kNodes, so the results keep node order whatever order the
    // probes end in.
    std::vector<ProbeOutcome> outcomes = std::vector<ProbeOutcome>(std::size(kNodes));
    std::size_t left = std::size(kNodes);  // guarded by the owner's mu_
};

PortProbes::PortProbes(ProbeLimits limits) : limits_(limits), pool_(std::max<std::size_t>(limits.threads, 1)) {}

PortProbes::~PortProbes() { pool_.join(); }

std::optional<nlohmann::json> PortProbes::start(std::int64_t userId, const ProbeTarget& target) {
    std::string id = "probe-" + randomPassword(16);
    nlohmann::json record{{"probeId", id},           {"sessionId", target.sessionId}, {"proxyId", target.proxyId},
                          {"port", target.port},     {"protocol", target.protocol},   {"probeType", target.probeType},
                          {"status", "running"},     {"results", nlohmann::json::array()}};
    auto run = std::make_shared<Run>();
    run->id = id;
    run->userId = userId;
    run->target = target;
    {
        std::lock_guard lock(mu_);
        std::size_t& running = running_[userId];
        // The limit is checked and the count raised under one lock, so two concurrent starts
        // cannot both pass at perUser - 1. A refused start puts nothing into jobs_.
        if (running >= limits_.perUser) return std::nullopt;
        ++running;
        if (jobs_.size() >= kMaxJobs) jobs_.erase(jobs_.begin());
        jobs_[id] = Job{userId, record};
    }
    // Every node probes at the same time, as nodes in different places would, when the pool has room.
    for (std::size_t node = 0; node < std::size(kNodes); ++node) {
        // The task holds the Run by shared_ptr, so the Run lives until its last node finishes,
        // even after its record has left jobs_.
        boost::asio::post(pool_, [this, run, node] { probeNode(run, node); });
    }
    return record;
}

void PortProbes::probeNode(const std::shared_ptr<Run>& run, std::size_t node) {
    ProbeOutcome outcome;
    // Any exception becomes a failed outcome, so the node still counts down left; otherwise the
    // run would never finish and the user's running count would stay raised.
    try {
        outcome = probePort(run->target.host, run->target.port, run->target.probeType, limits_.timeout);
    } catch (const std::exception& e) {
        logf("[PROBE] {} of {} failed: {}", kNodes[node].id, run->id, e.what());
        outcome = failedProbe(e.what());
    } catch (...) {
        logf("[PROBE] {} of {} failed", kNodes[node].id, run->id);
        outcome = failedProbe("probe failed");
    }
    std::lock_guard lock(mu_);
    run->outcomes[node] = std::move(outcome);
    if (--run->left == 0) finish(*run);
}

// Called with mu_ held, once every node of the run has its outcome.
void PortProbes::finish(const Run& run) {
    // The user's slot is given back even when the record is gone. The entry is erased at zero, so
    // running_ holds only users with jobs running.
    if (auto it = running_.find(run.userId); it != running_.end() && --it->second == 0) running_.erase(it);
    auto job = jobs_.find(run.id);
    if (job == jobs_.end()) return;  // pushed out by newer jobs meanwhile
    try {
        nlohmann::json results = nlohmann::json::array();
        std::size_t reachable = 0;
        for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
            reachable += run.outcomes[i].reachable ? 1 : 0;
            results.push_back(resultJson(kNodes[i], run.target.host, run.outcomes[i]));
        }
        // With two nodes, none reachable gives unreachable, one gives partial and both give
        // reachable.
        job->second.record["overallStatus"] = reachable == 0                    ? "unreachable"
                                              : reachable == run.outcomes.size() ? "reachable"
                                                                                 : "partial";
        job->second.record["results"] = std::move(results);
    } catch (const std::exception& e) {
        logf("[PROBE] Could not record the results of {}: {}", run.id, e.what());
        job->second.record["overallStatus"] = "unreachable";
    }
    // Set outside the try, so polling ends even when building the results threw.
    job->second.record["status"] = "completed";
}

std::optional<nlohmann::json> PortProbes::find(std::int64_t userId, const std::string& probeId) {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(probeId);
    if (it == jobs_.end() || it->second.userId != userId) return std::nullopt;
    // A copy taken under the lock, so the caller can read it while probes keep writing.
    return it->second.record;
}

}  // namespace tarnwickd
