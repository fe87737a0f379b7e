/*
 * Probes relays with timed TCP connects, scores them and draws one for quick connect.
 * probeQuickConnectProxies runs probeQuickConnectRelay for each online relay on its own async
 * task, and scoreQuickConnectProbe scores each result. shortlistQuickConnectProbeResults keeps the
 * reachable relays near the lowest median, and chooseQuickConnectProbeResult picks one by weight.
 * findBestQuickConnectProxy chains the three and returns the full probe list beside the choice.
 * The probe and the random source come in as functions, with measureQuickConnectTCPRTT and
 * timeSeededRandom as the real ones.
 */
#include "connection/relay_choice.h"

#include "core/thread_entry.h"
#include "platform/tcp_connect.h"

#include <algorithm>
#include <future>
#include <random>
#include <system_error>
#include <tuple>

namespace tarnwick {

using std::chrono::nanoseconds;

Result<nanoseconds> measureQuickConnectTCPRTT(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // Ports outside 1..65535 fail before any connect, because the value must fit the 16-bit
    // argument.
    if (port < 1 || port > 65535) return errorf("invalid port {}", port);
    // The time covers the whole tcpConnect call; a failed connect returns its error instead of a
    // time.
    auto start = std::chrono::steady_clock::now();
    if (auto connected = tcpConnect(host, static_cast<std::uint16_t>(port), timeout); !connected) {
        return connected.error();
    }
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now() - start);
}

UniformRandom timeSeededRandom() {
    // The engine sits behind a shared pointer, so every copy of the returned function draws from
    // one sequence; the clock seed makes the draws differ between runs.
    auto engine = std::make_shared<std::mt19937_64>(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

void scoreQuickConnectProbe(QuickConnectProbeResult& result, const QuickConnectProbeConfig& config) {
    // With no successful attempt the scores stay zero, and a generic error is set only when no
    // attempt left its own text.
    if (result.AttemptRTTs.empty()) {
        if (result.Error.empty()) result.Error = "probe failed";
        return;
    }
    std::vector<nanoseconds> sorted = result.AttemptRTTs;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    // Example: sorted times 10, 20, 30 ms give 20 ms; 10, 20, 30, 40 ms give the mean of the
    // middle pair, 25 ms.
    result.MedianRTT = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    result.BestRTT = sorted.front();
    // Example: an 8 ms step and 5 clients give 40 ms, and 12 clients give 96 ms, cut to an 80 ms
    // cap. A cap of zero or less means no cap.
    nanoseconds penalty = config.LoadPenaltyStep * result.Proxy.ConnectedClients;
    if (config.LoadPenaltyCap.count() > 0) penalty = std::min<nanoseconds>(penalty, config.LoadPenaltyCap);
    result.Score = result.MedianRTT + penalty;
    auto scoreMs = std::chrono::duration_cast<std::chrono::milliseconds>(result.Score).count();
    // The +1 keeps the division defined below one millisecond: a 45 ms score weighs 1/46, and a 0
    // ms score weighs 1.
    result.Weight = 1.0 / static_cast<double>(scoreMs + 1);
}

QuickConnectProbeResult probeQuickConnectRelay(const APIProxyInfo& relay, const QuickConnectProbeConfig& config,
                                               const RttProbe& probe) {
    QuickConnectProbeResult result;
    result.Proxy = relay;
    // The ping port is probed when it is set; otherwise the relay's main port is.
    result.ProbePort = relay.PingPort > 0 ? relay.PingPort : relay.Port;
    // Settings of zero or less fall back to 3 attempts and a 900 ms timeout.
    int attempts = config.Attempts < 1 ? 3 : config.Attempts;
    auto timeout = config.Timeout.count() < 1 ? std::chrono::milliseconds(900) : config.Timeout;
    for (int i = 0; i < attempts; ++i) {
        auto rtt = probe(relay.IPAddress, result.ProbePort, timeout);
        if (rtt) {
            result.AttemptRTTs.push_back(*rtt);
            ++result.SuccessfulAttempts;
        } else {
            ++result.FailedAttempts;
            // Keeps only the last failure's text, and it stays set even when other attempts
            // succeeded.
            result.Error = rtt.errorText();
        }
    }
    scoreQuickConnectProbe(result, config);
    return result;
}

Result<std::vector<QuickConnectProbeResult>> probeQuickConnectProxies(const std::vector<APIProxyInfo>& relays,
                                                                      const QuickConnectProbeConfig& config,
                                                                      const RttProbe& probe) {
    std::vector<std::future<QuickConnectProbeResult>> pending;
    for (const auto& relay : relays) {
        // Relays with any other status are neither probed nor listed in the results.
        if (relay.Status != "online") continue;
        try {
            // The captured references stay valid because each std::async future waits for its task
            // before it is destroyed, and all of them are got or destroyed before return. probe is
            // called from several threads at once.
            pending.push_back(std::async(std::launch::async, [&relay, &config, &probe] {
                QuickConnectProbeResult result;
                auto ran = runCaught("relay probe", [&] { result = probeQuickConnectRelay(relay, config, probe); });
                // An exception in the probe becomes an unreachable result that keeps the relay and
                // the error text, so one relay cannot fail the scan.
                if (!ran) {
                    result = QuickConnectProbeResult{};
                    result.Proxy = relay;
                    result.Error = ran.errorText();
                }
                return result;
            }));
        } catch (const std::system_error& e) {
            // Out of threads: an answer, not a crash (the probes already started finish as the futures go).
            return errorf("probe relays: {}", e.what());
        }
    }
    // This is also the answer for an empty relay list.
    if (pending.empty()) return makeError("no online proxies available");
    std::vector<QuickConnectProbeResult> results;
    for (auto& task : pending) results.push_back(task.get());
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        // false sorts before true, so reachable relays come first; the id breaks ties so equal
        // results keep a fixed order.
        return std::make_tuple(a.SuccessfulAttempts == 0, a.MedianRTT, a.Score, a.Proxy.ProxyID) <
               std::make_tuple(b.SuccessfulAttempts == 0, b.MedianRTT, b.Score, b.Proxy.ProxyID);
    });
    return results;
}

Result<std::vector<QuickConnectProbeResult>> shortlistQuickConnectProbeResults(
    std::vector<QuickConnectProbeResult> results, const QuickConnectProbeConfig& config) {
    // Unreachable relays have a zero median and would otherwise sort first.
    std::erase_if(results, [](const auto& r) { return r.SuccessfulAttempts == 0; });
    if (results.empty()) return makeError("no reachable proxies available");
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return std::tie(a.MedianRTT, a.Score, a.Proxy.ProxyID) < std::tie(b.MedianRTT, b.Score, b.Proxy.ProxyID);
    });
    std::vector<QuickConnectProbeResult> shortlist;
    // Example: medians 12, 25, 31, 40 ms with a 20 ms window give a 32 ms limit; with three top
    // candidates the shortlist is 12, 25, 31. The first result is always taken.
    nanoseconds limit = results.front().MedianRTT + config.LatencyWindow;
    for (auto& result : results) {
        if (!shortlist.empty() && result.MedianRTT > limit) break;
        shortlist.push_back(std::move(result));
        // A TopCandidates of zero or less sets no count limit, leaving only the window.
        if (config.TopCandidates > 0 && static_cast<int>(shortlist.size()) >= config.TopCandidates) break;
    }
    // Re-sorted by score, so load decides the order inside the latency window.
    std::sort(shortlist.begin(), shortlist.end(), [](const auto& a, const auto& b) {
        return std::tie(a.Score, a.MedianRTT, a.Proxy.ProxyID) < std::tie(b.Score, b.MedianRTT, b.Proxy.ProxyID);
    });
    return shortlist;
}

Result<QuickConnectProbeResult> chooseQuickConnectProbeResult(const std::vector<QuickConnectProbeResult>& shortlist,
                                                              const UniformRandom& random) {
    if (shortlist.empty()) return makeError("no candidate proxies available");
    // A single candidate is returned without a draw, whatever its weight.
    if (shortlist.size() == 1) return shortlist.front();
    double total = 0;
    for (const auto& candidate : shortlist) total += std::max(0.0, candidate.Weight);
    // Example: weights 0.5, 0.3, 0.2 and a draw of 0.6 give target 0.6; the running sum reaches
    // 0.5, then 0.8, so the second is chosen. With all weights zero the target is 0 and the first
    // is chosen.
    double target = random() * total;
    double running = 0;
    for (const auto& candidate : shortlist) {
        if (candidate.Weight > 0) running += candidate.Weight;
        if (running >= target) return candidate;
    }
    // Reached only if rounding leaves the running sum below the target.
    return shortlist.front();
}

Result<RelayChoice> findBestQuickConnectProxy(const std::vector<APIProxyInfo>& relays,
                                              const QuickConnectProbeConfig& config, const RttProbe& probe,
                                              const UniformRandom& random) {
    auto results = probeQuickConnectProxies(relays, config, probe);
    if (!results) return results.error();
    // *results is copied into the by-value parameter, so the full list survives for
    // RelayChoice::all.
    auto shortlist = shortlistQuickConnectProbeResults(*results, config);
    if (!shortlist) return shortlist.error();
    auto chosen = chooseQuickConnectProbeResult(*shortlist, random);
    if (!chosen) return chosen.error();
    return RelayChoice{std::move(*chosen), std::move(*results)};
}

std::string formatDuration(nanoseconds value) {
    double ms = static_cast<double>(value.count()) / 1e6;
    // Three significant digits: 1.5 ms prints 1.5ms, 123.456 ms prints 123ms, and 1234.5 ms prints
    // 1.23e+03ms.
    return fmt::format("{:.3g}ms", ms);
}

}  // namespace tarnwick
