// The tunnel benchmark: starts each system on loopback in front of one local game server, measures it with the
// same load, and prints one table (and JSON with --json). Every wait and every loop is bounded.

#include "bench_options.h"
#include "game_server.h"
#include "measurements.h"
#include "report.h"
#include "systems.h"
#include "work_folder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

// Chooses by system name. Any name other than direct, tarnwick or stunnel starts OpenSSH.
Result<RunningSystem> start(const std::string& name, const GameServer& server, const BenchOptions& options,
                            const std::filesystem::path& dir) {
    if (name == "direct") return startDirect(server);
    if (name == "tarnwick") return startTarnwick(server, options, dir);
    if (name == "stunnel") return startStunnel(server, dir);
    return startSsh(server, dir);
}

}  // namespace

int main(int argc, char** argv) {
    // Ignored so that writing to a socket whose peer has closed fails with an error instead of
    // ending the whole benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    auto options = parseBenchOptions(argc, argv);
    if (!options) {
        std::cerr << "tunnel_bench: " << options.errorText() << std::endl;
        // Exit status 2 marks bad options; runtime failures below return 1.
        return 2;
    }
    raiseDescriptorLimit();
    WorkFolder work("tunnel_bench", options->keep);
    if (work.path().empty()) {
        std::cerr << "tunnel_bench: cannot make a work folder" << std::endl;
        return 1;
    }
    GameServer server;
    std::cerr << "tunnel_bench: " << options->profile.name << " run" << std::endl;

    std::vector<Row> rows;
    // Every system yields a full set of rows, so unselected systems and systems that failed to
    // start still appear in the table with a note.
    for (const auto& name : allSystems()) {
        std::vector<Row> measured;
        if (std::find(options->systems.begin(), options->systems.end(), name) == options->systems.end()) {
            measured = unmeasuredRows(name, "not selected (--systems)");
        } else {
            // Each system gets its own subfolder of the work folder for the files it writes.
            auto dir = work.path() / name;
            std::filesystem::create_directories(dir);
            auto system = start(name, server, *options, dir);
            if (!system) {
                std::cerr << "[" << name << "] could not start: " << system.errorText() << std::endl;
                measured = unmeasuredRows(name, "could not start: " + system.errorText());
            } else {
                measured = measureSystem(name, *system, server, *options, std::cerr);
            }
        }
        rows.insert(rows.end(), measured.begin(), measured.end());
    }

    // The table is printed before the JSON is written, so a JSON failure still leaves the table on
    // stdout while the exit status is 1.
    printTable(rows, std::cout);
    if (!options->jsonFile.empty()) {
        if (auto written = writeJson(rows, options->jsonFile); !written) {
            std::cerr << "tunnel_bench: " << written.errorText() << std::endl;
            return 1;
        }
    }
    return 0;
}
