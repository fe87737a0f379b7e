/*
 * Builds the options for one run of the tunnel benchmark: three profiles of durations and counts,
 * the command line parsed with CLI11 into BenchOptions, and the --only filter that each phase asks
 * through selected(). parseBenchOptions starts from defaults (the programs beside the running
 * executable, the full profile, all systems), lets the flags replace them, then checks and trims
 * the lists. A field that a profile does not set keeps the default from Profile.
 */
#include "bench_options.h"

#include "core/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>

namespace tarnwick::bench {

// The full profile is exactly Profile's defaults, apart from its name.
Profile fullProfile() { return Profile{.name = "full"}; }

// udpStartRate and idleConnections are not set here, so the quick profile keeps the defaults of
// 10000 datagrams per second and 1000 idle connections.
Profile quickProfile() {
    return Profile{.name = "quick",
                   .bulkWarmup = Millis(150),
                   .bulkWindow = Millis(400),
                   .rttSamples = 1000,
                   .rttLimit = Millis(600),
                   .setupSamples = 40,
                   .udpStep = Millis(150),
                   .udpSearchSteps = 5,
                   .udpLossWindow = Millis(300),
                   .settle = Millis(150)};
}

// The smoke profile also lowers the UDP search's starting rate to 1000 datagrams per second;
// idleConnections still stays at 1000.
Profile smokeProfile() {
    return Profile{.name = "smoke",
                   .bulkWarmup = Millis(50),
                   .bulkWindow = Millis(100),
                   .rttSamples = 100,
                   .rttLimit = Millis(200),
                   .setupSamples = 5,
                   .udpStartRate = 1000,
                   .udpStep = Millis(80),
                   .udpSearchSteps = 2,
                   .udpLossWindow = Millis(80),
                   .settle = Millis(50)};
}

Result<BenchOptions> parseBenchOptions(int argc, char** argv) {
    BenchOptions options;
    // The programs sit beside the driver in a build folder.
    auto here = std::filesystem::canonical("/proc/self/exe").parent_path();
    // These are only defaults: --tarnwick and --tarnwickd overwrite them, and capture_default_str
    // shows them in --help.
    options.tarnwick = (here / "tarnwick").string();
    options.tarnwickd = (here / "tarnwickd").string();

    CLI::App cli{"Tunnel benchmark: direct loopback, the tarnwick tunnel, a stunnel pair and ssh -R, side by side"};
    bool quick = false, smoke = false;
    std::string systems;
    cli.add_option("--tarnwick", options.tarnwick, "The client program")->capture_default_str();
    cli.add_option("--tarnwickd", options.tarnwickd, "The service counterpart")->capture_default_str();
    cli.add_option("--json", options.jsonFile, "Also write the figures as JSON to this file");
    cli.add_flag("--quick", quick, "A shortened run (under a minute)");
    cli.add_flag("--smoke", smoke, "A run of a few seconds that only shows everything works");
    cli.add_flag("--keep", options.keep, "Keep the work folder with every program's logs");
    cli.add_option("--systems", systems, "Comma-separated subset of direct,tarnwick,stunnel,ssh");
    std::string only;
    cli.add_option("--only", only, "Comma-separated metric name prefixes to measure (e.g. rtt_load,tcp_8), for profiling");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // cli.exit prints the help text or the parse error and returns the matching exit code, so
        // --help also ends the process here rather than returning.
        std::exit(cli.exit(e));
    }
    // Checked after parsing, so giving both flags is an error rather than letting the later
    // assignment win.
    if (quick && smoke) return makeError("--quick and --smoke exclude each other");
    if (quick) options.profile = quickProfile();
    if (smoke) options.profile = smokeProfile();
    // A given --systems replaces the default list rather than adding to it; each name is trimmed,
    // so "direct, ssh" is accepted, one unknown name fails the whole parse, and a repeated name is
    // kept twice.
    if (!systems.empty()) {
        options.systems.clear();
        for (const auto& name : text::split(systems, ',')) {
            std::string trimmed = text::trim(name);
            if (std::find(allSystems().begin(), allSystems().end(), trimmed) == allSystems().end()) {
                return errorf("--systems: unknown system {}", text::quote(trimmed));
            }
            options.systems.push_back(trimmed);
        }
    }
    // Pieces that are empty after trimming are skipped, so "rtt,,tcp" yields two prefixes and an
    // empty --only leaves the list empty, meaning everything runs.
    for (const auto& prefix : text::split(only, ',')) {
        if (!text::trim(prefix).empty()) options.only.push_back(text::trim(prefix));
    }
    return options;
}

// A plain prefix test: with --only rtt_load, a metric named rtt_load_p50 runs and tcp_8 does not.
bool selected(const BenchOptions& options, const std::string& metric) {
    if (options.only.empty()) return true;
    return std::any_of(options.only.begin(), options.only.end(),
                       [&](const std::string& prefix) { return text::startsWith(metric, prefix); });
}

}  // namespace tarnwick::bench
