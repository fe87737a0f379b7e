#pragma once
// Choosing a relay for quick connect: every online relay is probed with a few TCP connects at once; relays
// within a small latency window of the best form a shortlist, scored by latency plus a load penalty, and one is
// drawn at random weighted by the inverse of its score, so that equally good relays share the players.

#include "api/relay_records.h"
#include "core/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

struct QuickConnectProbeConfig {
    int Attempts = 3;
    std::chrono::milliseconds Timeout{900};
    std::chrono::milliseconds LatencyWindow{20};
    int TopCandidates = 3;
    std::chrono::milliseconds LoadPenaltyStep{8};
    std::chrono::milliseconds LoadPenaltyCap{80};
};

struct QuickConnectProbeResult {
    APIProxyInfo Proxy;
    int ProbePort = 0;
    std::vector<std::chrono::nanoseconds> AttemptRTTs;
    int SuccessfulAttempts = 0;
    int FailedAttempts = 0;
    std::chrono::nanoseconds MedianRTT{0};
    std::chrono::nanoseconds BestRTT{0};
    std::chrono::nanoseconds Score{0};
    double Weight = 0;
    std::string Error;
};

// One TCP connect's round trip to host:port; the connection is closed at once.
using RttProbe = std::function<Result<std::chrono::nanoseconds>(const std::string& host, int port,
                                                                std::chrono::milliseconds timeout)>;
Result<std::chrono::nanoseconds> measureQuickConnectTCPRTT(const std::string& host, int port,
                                                            std::chrono::milliseconds timeout);
// A number drawn uniformly from [0, 1).
using UniformRandom = std::function<double()>;
UniformRandom timeSeededRandom();

QuickConnectProbeResult probeQuickConnectRelay(const APIProxyInfo& relay, const QuickConnectProbeConfig& config,
                                               const RttProbe& probe);
// Median, best, score and weight from the attempts' round trips.
void scoreQuickConnectProbe(QuickConnectProbeResult& result, const QuickConnectProbeConfig& config);
// Probes every relay whose status is "online" at the same time; reachable first, then by median, score and id.
Result<std::vector<QuickConnectProbeResult>> probeQuickConnectProxies(const std::vector<APIProxyInfo>& relays,
                                                                      const QuickConnectProbeConfig& config,
                                                                      const RttProbe& probe);
Result<std::vector<QuickConnectProbeResult>> shortlistQuickConnectProbeResults(
    std::vector<QuickConnectProbeResult> results, const QuickConnectProbeConfig& config);
Result<QuickConnectProbeResult> chooseQuickConnectProbeResult(const std::vector<QuickConnectProbeResult>& shortlist,
                                                              const UniformRandom& random);

struct RelayChoice {
    QuickConnectProbeResult chosen;
    std::vector<QuickConnectProbeResult> all;
};
Result<RelayChoice> findBestQuickConnectProxy(const std::vector<APIProxyInfo>& relays,
                                              const QuickConnectProbeConfig& config, const RttProbe& probe,
                                              const UniformRandom& random);

// "30ms", "1.5ms": how the probe log writes durations.
std::string formatDuration(std::chrono::nanoseconds value);

}  // namespace tarnwick
