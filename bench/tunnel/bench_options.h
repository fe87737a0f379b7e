#pragma once
// What one run of the tunnel benchmark measures, for how long, and where the programs are.

#include "core/result.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::bench {

using Millis = std::chrono::milliseconds;

// How long each measurement runs. Every loop of the driver is bounded by these counts and times.
struct Profile {
    std::string name;
    Millis bulkWarmup{500};    // connections run before the window opens (slow start, TLS handshakes)
    Millis bulkWindow{2000};   // bytes are counted inside this window only
    int rttSamples = 3000;
    Millis rttLimit{3000};     // the samples stop here even if fewer were taken
    int setupSamples = 200;
    double udpStartRate = 10000;  // datagrams per second where the loss-free search starts
    Millis udpStep{400};       // one offered rate of the loss-free search
    int udpSearchSteps = 8;
    Millis udpLossWindow{1000};
    Millis settle{300};        // quiet time before figures of an idle client are read
    int idleConnections = 1000;
};

Profile fullProfile();
Profile quickProfile();
Profile smokeProfile();

inline const std::vector<std::string>& allSystems() {
    static const std::vector<std::string> systems = {"direct", "tarnwick", "stunnel", "ssh"};
    return systems;
}

struct BenchOptions {
    std::string tarnwick;   // the client program
    std::string tarnwickd;  // the service counterpart
    std::string jsonFile;   // empty: no JSON
    bool keep = false;      // keep the work folder (configurations and logs of every program)
    std::vector<std::string> systems = allSystems();
    std::vector<std::string> only;  // metric name prefixes to measure (all when empty), for profiling one phase
    Profile profile = fullProfile();
};

// Parses the command line; --help prints the usage and ends the process.
Result<BenchOptions> parseBenchOptions(int argc, char** argv);

// Whether --only lets the metric (or the phase that measures it) run.
bool selected(const BenchOptions& options, const std::string& metric);

}  // namespace tarnwick::bench
