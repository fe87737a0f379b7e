/*
 * Runs the measurement steps in a fixed order against one running system: idle memory, connection
 * set-up, idle round trips, bulk TCP throughput at 1, 8 and 64 connections in each direction,
 * round trips under load, UDP rate and loss, and memory with many idle connections. A Recorder
 * collects each figure, or the reason it is absent. A ClientMeter adds up the client's CPU time,
 * carried bytes and peak RSS over every bulk window, and cpu_per_gb and rss_load are derived from
 * it afterwards. Before the later steps the system's processes are checked, and once one has ended
 * the remaining steps are skipped and their rows carry that reason. Most steps then wait for the
 * game server to report no open connections, so one step's connections do not overlap the next.
 */
#include "measurements.h"

#include "bulk_load.h"
#include "process_stats.h"
#include "tcp_probes.h"
#include "udp_load.h"

#include <fmt/format.h>

#include <iostream>
#include <map>
#include <thread>

namespace tarnwick::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Where the UDP search stops doubling (beyond what any row reaches here), and the rate of the goal's loss figure.
constexpr double kUdpSmallCap = 640000;
// 1400-byte datagrams get half the cap of 64-byte ones.
constexpr double kUdpLargeCap = 320000;
// The fixed rate at which udp_1400_loss is measured, independent of the rates the search finds.
constexpr double kUdpGoalRate = 50000;
// Total bulk connections behind rtt_load, split evenly into 4 uploading and 4 downloading.
constexpr int kLoadConnections = 8;
// How long bulk connections may take to start flowing before the window opens anyway.
constexpr auto kRampLimit = std::chrono::seconds(10);

// The figures of one system, filled metric by metric; a metric left out says why.
class Recorder {
public:
    Recorder(std::string system, std::ostream& progress) : system_(std::move(system)), progress_(progress) {}

    void set(const std::string& metric, double value) {
        // A repeated set overwrites the earlier value, and each figure is also echoed to progress
        // with its metric's unit.
        values_[metric] = value;
        progress_ << fmt::format("[{}] {} {:.2f} {}", system_, metric, value, unitOf(metric)) << std::endl;
    }
    void missing(const std::string& metric, const std::string& why) {
        // Only the first reason for a metric is kept, though every call is echoed to progress.
        if (!notes_.count(metric)) notes_[metric] = why;
        progress_ << fmt::format("[{}] {}: {}", system_, metric, why) << std::endl;
    }
    bool has(const std::string& metric) const { return values_.count(metric) || notes_.count(metric); }

    // Makes one row per metric in metrics() order. A recorded value wins over a note, and a metric
    // with neither gets unsetWhy.
    std::vector<Row> rows(const std::string& unsetWhy) const {
        std::vector<Row> rows;
        for (const auto& m : metrics()) {
            Row row{m.name, system_, std::nullopt, m.unit, {}};
            if (auto v = values_.find(m.name); v != values_.end()) row.value = v->second;
            else if (auto n = notes_.find(m.name); n != notes_.end()) row.note = n->second;
            else row.note = unsetWhy;
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    std::string system_;
    std::ostream& progress_;
    std::map<std::string, double> values_;
    std::map<std::string, std::string> notes_;
};

// CPU time and peak memory of the client across the bulk windows.
struct ClientMeter {
    // Empty when the system has no separate client process; then every reading yields nothing and
    // the meter stays at zero.
    std::optional<pid_t> pid;
    double cpuSeconds = 0;
    double bytes = 0;
    double peakRssKb = 0;

    // Qualified with bench:: because the member cpuSeconds would otherwise hide the procfs
    // function.
    std::optional<double> cpuNow() const { return pid ? bench::cpuSeconds(*pid) : std::nullopt; }
    void sampleRss() {
        if (!pid) return;
        if (auto rss = residentKilobytes(*pid)) peakRssKb = std::max(peakRssKb, *rss);
    }
};

void waitForQuiet(GameServer& server, std::ostream& progress) {
    // Waits up to 10 s for the server to see no open TCP connections. A timeout is only reported,
    // and the run continues.
    if (!server.waitForOpenConnections(0, 10s)) {
        progress << "warning: " << server.openConnections() << " connections still open at the game server" << std::endl;
    }
}

// MB/s (10^6 bytes) carried by `connections` bulk connections in one direction, counted inside the window.
Result<double> bulkThroughput(const Endpoint& target, int connections, Direction direction, GameServer& server,
                              const Profile& profile, ClientMeter& meter) {
    // Filled inside the inner scope so that the BulkLoad's lifetime ends before waitForQuiet waits
    // for the server to see no connections.
    Result<double> result = 0.0;
    {
        // sinksFlowing counts from server start, so the count taken before this load is subtracted
        // to see only this load's sinks.
        int sinksBefore = server.sinksFlowing();
        BulkLoad load(target, connections, direction);
        // For Direction::Down the bytes are counted at the game server's sink connections;
        // otherwise the load's own receive counter is used.
        auto carried = [&] { return direction == Direction::Down ? server.bytesSunk() : load.bytesReceived(); };
        auto flowing = [&] {
            return direction == Direction::Down ? server.sinksFlowing() - sinksBefore : load.receiving();
        };
        // The window opens once every connection carries data (connection set-up is measured elsewhere).
        auto deadline = Clock::now() + kRampLimit;
        // Ramping stops when every connection flows, when any connection fails, or at kRampLimit;
        // in the last two cases the window still runs.
        while (flowing() < connections && load.failures() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(profile.bulkWarmup);
        auto cpuBefore = meter.cpuNow();
        // The byte count is taken after the warmup, so warmup traffic is left out of the figure.
        std::uint64_t before = carried();
        auto start = Clock::now();
        auto end = start + profile.bulkWindow;
        for (auto now = start; now < end; now = Clock::now()) {
            // Sleeps in slices of at most 50 ms, so RSS is sampled about 20 times a second and the
            // loop does not sleep past end.
            std::this_thread::sleep_for(std::min<Clock::duration>(50ms, end - now));
            meter.sampleRss();
        }
        std::uint64_t bytes = carried() - before;
        // The actual elapsed time is used rather than profile.bulkWindow, since the last sleep and
        // the reads can overrun it.
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        auto cpuAfter = meter.cpuNow();
        // CPU is added only when both readings succeeded, while bytes are always added, so
        // cpu_per_gb spans all bulk windows.
        if (cpuBefore && cpuAfter) meter.cpuSeconds += *cpuAfter - *cpuBefore;
        meter.bytes += static_cast<double>(bytes);
        if (load.failures() > 0) {
            // Any failed connection turns the whole figure into an error, even though this
            // window's bytes and CPU are already in the meter.
            result = errorf("{} of {} connections failed", load.failures(), connections);
        } else {
            // For example, 500,000,000 bytes over 2.0 s gives 500 / 2 = 250 MB/s.
            result = static_cast<double>(bytes) / 1e6 / seconds;
        }
    }
    waitForQuiet(server, std::cerr);
    return result;
}

}  // namespace

std::vector<Row> measureSystem(const std::string& name, RunningSystem& system, GameServer& server,
                               const BenchOptions& options, std::ostream& progress) {
    const Profile& profile = options.profile;
    auto wanted = [&](const std::string& metric) { return selected(options, metric); };
    Recorder recorder(name, progress);
    ClientMeter meter{system.clientPid};
    const Endpoint& tcp = system.tcp;
    std::string stoppedWhy;
    // Records the first ended process as the reason. Later calls return false without asking the
    // system again.
    auto stillRunning = [&] {
        if (stoppedWhy.empty()) {
            if (auto ended = system.endedProcess(); !ended.empty()) stoppedWhy = ended + " ended during the run";
        }
        return stoppedWhy.empty();
    };

    if (system.clientPid && wanted("rss_idle")) {
        std::this_thread::sleep_for(profile.settle);
        if (auto rss = residentKilobytes(*system.clientPid)) recorder.set("rss_idle", *rss);
    } else if (!system.clientPid) {
        for (const char* metric : {"rss_idle", "rss_1000_idle_conns", "rss_load", "cpu_per_gb"}) {
            recorder.missing(metric, system.noClient);
        }
    }

    if (stillRunning() && wanted("setup_p50")) {
        if (auto setup = measureSetup(tcp, profile.setupSamples)) recorder.set("setup_p50", percentile(*setup, 0.5));
        else recorder.missing("setup_p50", setup.errorText());
        waitForQuiet(server, progress);
    }

    if (stillRunning() && wanted("rtt_idle")) {
        if (auto rtt = measureRoundTrips(tcp, profile.rttSamples, profile.rttLimit)) {
            recorder.set("rtt_idle_p50", percentile(*rtt, 0.5));
            recorder.set("rtt_idle_p99", percentile(*rtt, 0.99));
        } else {
            recorder.missing("rtt_idle_p50", rtt.errorText());
            recorder.missing("rtt_idle_p99", rtt.errorText());
        }
        waitForQuiet(server, progress);
    }

    for (int connections : {1, 8, 64}) {
        for (Direction direction : {Direction::Up, Direction::Down}) {
            std::string metric = fmt::format("tcp_{}_{}", connections, direction == Direction::Up ? "up" : "down");
            // Only the inner loop breaks, but each later iteration checks again and breaks at
            // once, so no bulk run starts after a process has ended.
            if (!stillRunning()) break;
            // A bulk run still happens when its own metric is unselected if cpu_per_gb or rss_load
            // is wanted, since both come from the bulk windows.
            if (!wanted(metric) && !wanted("cpu_per_gb") && !wanted("rss_load")) continue;
            if (auto rate = bulkThroughput(tcp, connections, direction, server, profile, meter)) recorder.set(metric, *rate);
            else recorder.missing(metric, rate.errorText());
        }
    }
    if (system.clientPid && meter.bytes > 0) {
        // Gives seconds of client CPU per 10^9 carried bytes: 3 s over 6,000,000,000 bytes gives 3
        // / 6 = 0.5 s.
        recorder.set("cpu_per_gb", meter.cpuSeconds / (meter.bytes / 1e9));
        recorder.set("rss_load", meter.peakRssKb);
    }

    // Game packets while half the bulk connections upload and half download.
    if (stillRunning() && wanted("rtt_load")) {
        Result<std::vector<double>> rtt = std::vector<double>{};
        {
            // Both loads stay open through the warmup and the whole round-trip measurement, and
            // the inner scope ends them before the results are recorded.
            BulkLoad up(tcp, kLoadConnections / 2, Direction::Up);
            BulkLoad down(tcp, kLoadConnections / 2, Direction::Down);
            std::this_thread::sleep_for(profile.bulkWarmup);
            rtt = measureRoundTrips(tcp, profile.rttSamples, profile.rttLimit);
        }
        if (rtt) {
            recorder.set("rtt_load_p50", percentile(*rtt, 0.5));
            recorder.set("rtt_load_p99", percentile(*rtt, 0.99));
        } else {
            recorder.missing("rtt_load_p50", rtt.errorText());
            recorder.missing("rtt_load_p99", rtt.errorText());
        }
        waitForQuiet(server, progress);
    }

    // Systems without a UDP endpoint get noUdp for all three UDP metrics whether or not UDP was
    // selected.
    if (!system.udp) {
        for (const char* metric : {"udp_64_pps", "udp_1400_pps", "udp_1400_loss"}) recorder.missing(metric, system.noUdp);
    } else if (stillRunning() && wanted("udp")) {
        if (auto flow = UdpFlow::open(*system.udp, server)) {
            recorder.set("udp_64_pps", flow->lossFreeRate(64, profile.udpStartRate, kUdpSmallCap, profile.udpSearchSteps,
                                                          profile.udpStep));
            recorder.set("udp_1400_pps", flow->lossFreeRate(1400, profile.udpStartRate, kUdpLargeCap, profile.udpSearchSteps,
                                                            profile.udpStep));
            recorder.set("udp_1400_loss", flow->run(kUdpGoalRate, 1400, profile.udpLossWindow).lossPercent());
        } else {
            for (const char* metric : {"udp_64_pps", "udp_1400_pps", "udp_1400_loss"}) {
                recorder.missing(metric, flow.errorText());
            }
        }
    }

    if (system.clientPid && stillRunning() && wanted("rss_1000")) {
        // The idle connections stay open through the settle sleep and the RSS reading, and their
        // lifetime ends before waitForQuiet runs.
        if (auto idle = IdleConnections::open(tcp, profile.idleConnections)) {
            std::this_thread::sleep_for(profile.settle);
            if (auto rss = residentKilobytes(*system.clientPid)) recorder.set("rss_1000_idle_conns", *rss);
        } else {
            recorder.missing("rss_1000_idle_conns", idle.errorText());
        }
        waitForQuiet(server, progress);
    }

    // One last check catches a process that ended during the final step, so its reason can label
    // the unset rows.
    stillRunning();
    // Unset rows read the stop reason if there is one, else "not measured" when --only was not
    // given, else "not selected (--only)".
    return recorder.rows(!stoppedWhy.empty() ? stoppedWhy : options.only.empty() ? "not measured" : "not selected (--only)");
}

}  // namespace tarnwick::bench
