// The load and churn run: one tarnwickd, many tunnels each carrying a public port to an echo game, and visitors
// that come and go, read slowly, vanish or never read, for a bounded time. It reports the relay's memory and
// descriptors at the start, at the highest and at the end, the errors seen, and whether every tunnel still
// carries traffic (a short table, and JSON with --json). Every wait and every loop is bounded.

#include "../tunnel/child_process.h"
#include "../tunnel/work_folder.h"
#include "echo_games.h"
#include "load_report.h"
#include "load_service.h"
#include "load_tunnels.h"
#include "resource_sampler.h"
#include "tally.h"
#include "tunnel/relay_tls.h"
#include "visitors.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct LoadOptions {
    int seconds = 60;
    int tunnels = 20;
    int restartEvery = 5;  // seconds between restarts of one of the tunnels meant to restart
    std::string tarnwickd;
    std::string jsonFile;
    bool keep = false;
};

std::string besideThisProgram(const std::string& name) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? name : (self.parent_path() / name).string();
}

// Tunnels meant to be restarted during the run: every fifth one.
bool restartsOnPurpose(int index) { return index % 5 == 4; }
// Visitors that never read, on every fourth tunnel.
bool hasHog(int index) { return index % 4 == 0; }

int run(const LoadOptions& options) {
    raiseDescriptorLimit();
    WorkFolder work("load_bench", options.keep);
    if (work.path().empty()) {
        std::cerr << "load_bench: cannot make a work folder" << std::endl;
        return 1;
    }
    auto service = LoadService::start(options.tarnwickd, work.path());
    if (!service) {
        std::cerr << "load_bench: tarnwickd did not start: " << service.errorText() << std::endl;
        return 1;
    }
    LoadService& relay = **service;
    std::this_thread::sleep_for(500ms);
    LoadFigures figures;
    figures.seconds = options.seconds;
    figures.tunnels = options.tunnels;
    figures.idle = sampleResources(relay.pid()).value_or(ResourceSample{});

    boost::asio::io_context io;
    auto workGuard = boost::asio::make_work_guard(io);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
    auto stopThreads = [&] {
        workGuard.reset();
        io.stop();
        threads.clear();
    };

    Tally tally;
    EchoGames games(io, options.tunnels);
    RelayTrust trust{relay.caFile(), ""};
    auto tls = makeRelayTlsContext(trust);
    if (!tls) {
        std::cerr << "load_bench: " << tls.errorText() << std::endl;
        stopThreads();
        return 1;
    }
    std::vector<std::unique_ptr<LoadTunnel>> tunnels;
    for (int i = 0; i < options.tunnels; ++i) {
        auto plan = relay.tunnelTo(games.ports()[static_cast<std::size_t>(i)]);
        if (!plan) {
            std::cerr << "load_bench: " << plan.errorText() << std::endl;
            stopThreads();
            return 1;
        }
        tunnels.push_back(std::make_unique<LoadTunnel>(io, *tls, trust, *plan, tally));
        if (auto opened = tunnels.back()->open(); !opened) {
            std::cerr << "load_bench: tunnel " << i << " did not open: " << opened.errorText() << std::endl;
            stopThreads();
            return 1;
        }
    }
    // Each tunnel carries a connection once, so that its first buffers are part of the start.
    for (auto& tunnel : tunnels) (void)echoesOnce(io, tunnel->publicPort(), 10s);
    std::this_thread::sleep_for(2500ms);
    figures.start = sampleResources(relay.pid()).value_or(ResourceSample{});
    std::cerr << "load_bench: " << options.tunnels << " tunnels up, churning for " << options.seconds << " s" << std::endl;

    {
        ResourceSampler sampler(relay.pid(), 100ms);
        auto stopAt = Clock::now() + std::chrono::seconds(options.seconds);
        VisitorRun visitors{io, tally, stopAt};
        unsigned seed = 1;
        for (int i = 0; i < options.tunnels; ++i) {
            LoadTunnel& tunnel = *tunnels[static_cast<std::size_t>(i)];
            startVisitorLoop(visitors, tunnel, VisitorKind::Quick, seed++);
            startVisitorLoop(visitors, tunnel, VisitorKind::Quick, seed++);
            startVisitorLoop(visitors, tunnel, VisitorKind::Slow, seed++);
            startVisitorLoop(visitors, tunnel, VisitorKind::Vanishing, seed++);
            if (hasHog(i)) startVisitorLoop(visitors, tunnel, VisitorKind::Hog, seed++);
        }
        // Tunnels meant to restart take turns, one every restartEvery seconds, until the run's end.
        std::vector<int> restarting;
        for (int i = 0; i < options.tunnels; ++i) {
            if (restartsOnPurpose(i)) restarting.push_back(i);
        }
        std::size_t turn = 0;
        auto nextRestart = Clock::now() + std::chrono::seconds(options.restartEvery);
        while (Clock::now() < stopAt) {
            std::this_thread::sleep_for(100ms);
            if (!relay.running()) break;
            if (restarting.empty() || Clock::now() < nextRestart) continue;
            auto& tunnel = *tunnels[static_cast<std::size_t>(restarting[turn++ % restarting.size()])];
            if (auto reopened = tunnel.restart(); !reopened) tally.add("error: restart: " + reopened.errorText());
            nextRestart = Clock::now() + std::chrono::seconds(options.restartEvery);
        }
        // The visitors end their last visit (each is bounded by its own time-outs).
        std::this_thread::sleep_for(3s);
        auto settleFrom = Clock::now();
        auto settleUntil = settleFrom + 20s;
        // The relay lets a closed visitor's last bytes leave before it lets go of the connection.
        std::optional<ResourceSample> now;
        while (Clock::now() < settleUntil) {
            now = sampleResources(relay.pid());
            if (now && now->descriptors <= figures.start.descriptors) break;
            std::this_thread::sleep_for(200ms);
        }
        figures.settleSeconds = std::chrono::duration<double>(Clock::now() - settleFrom).count() + 3.0;
        std::this_thread::sleep_for(1s);
        figures.peak = sampler.peak();
    }
    figures.end = sampleResources(relay.pid()).value_or(ResourceSample{});
    figures.peak.rssKilobytes = std::max({figures.peak.rssKilobytes, figures.start.rssKilobytes, figures.end.rssKilobytes});
    figures.peak.descriptors = std::max({figures.peak.descriptors, figures.start.descriptors, figures.end.descriptors});

    for (auto& tunnel : tunnels) {
        if (tunnel->lostByItself()) ++figures.tunnelsLost;
        if (tunnel->up() && echoesOnce(io, tunnel->publicPort(), 10s)) ++figures.tunnelsCarrying;
    }
    if (!relay.running()) tally.add("error: tarnwickd ended during the run");
    figures.counts = tally.snapshot();

    for (auto& tunnel : tunnels) tunnel->close();
    // Without any session, what the relay still holds is its own or the allocator's, not a tunnel's buffers.
    auto closedUntil = Clock::now() + 10s;
    while (Clock::now() < closedUntil) {
        auto sample = sampleResources(relay.pid());
        if (sample && sample->descriptors <= figures.idle.descriptors) break;
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(1s);
    figures.closed = sampleResources(relay.pid()).value_or(ResourceSample{});
    stopThreads();

    printLoadTable(figures, std::cout);
    if (!options.jsonFile.empty()) {
        std::ofstream out(options.jsonFile);
        out << loadJson(figures).dump(2) << "\n";
        if (!out) {
            std::cerr << "load_bench: cannot write " << options.jsonFile << std::endl;
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    LoadOptions options;
    options.tarnwickd = besideThisProgram("tarnwickd");
    bool quick = false;
    CLI::App app{"Load and churn run against one tarnwickd"};
    app.add_option("--seconds", options.seconds, "how long the churn runs")->check(CLI::Range(1, 3600));
    app.add_flag("--quick", quick, "a 15-second churn");
    app.add_option("--tunnels", options.tunnels, "tunnels, each with its echo game")->check(CLI::Range(1, 200));
    app.add_option("--restart-every", options.restartEvery, "seconds between restarts on purpose")->check(CLI::Range(1, 3600));
    app.add_option("--tarnwickd", options.tarnwickd, "the service program");
    app.add_option("--json", options.jsonFile, "write the figures as JSON here");
    app.add_flag("--keep", options.keep, "keep the work folder with tarnwickd's logs");
    CLI11_PARSE(app, argc, argv);
    if (quick) options.seconds = 15;
    return run(options);
}
