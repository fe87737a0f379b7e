// The tunnel benchmark: starts each system on loopback in front of one local game server, measures it with the
// same load, and prints one table (and JSON with --json). Every wait and every loop is bounded.

#include "bench_options.h"
#include "game_server.h"
#include "measurements.h"
#include "report.h"
#include "systems.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

// A thousand idle connections need a descriptor on each side; the started programs inherit the limit.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A fresh folder for keys, configurations and logs, removed at the end.
class WorkFolder {
public:
    explicit WorkFolder(bool keep) : keep_(keep) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tunnel-bench-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (keep_) std::cerr << "tunnel_bench: logs kept in " << path_.string() << std::endl;
        else if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    bool keep_;
    std::filesystem::path path_;
};

Result<RunningSystem> start(const std::string& name, const GameServer& server, const BenchOptions& options,
                            const std::filesystem::path& dir) {
    if (name == "direct") return startDirect(server);
    if (name == "tarnwick") return startTarnwick(server, options, dir);
    if (name == "stunnel") return startStunnel(server, dir);
    return startSsh(server, dir);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    auto options = parseBenchOptions(argc, argv);
    if (!options) {
        std::cerr << "tunnel_bench: " << options.errorText() << std::endl;
        return 2;
    }
    raiseDescriptorLimit();
    WorkFolder work(options->keep);
    if (work.path().empty()) {
        std::cerr << "tunnel_bench: cannot make a work folder" << std::endl;
        return 1;
    }
    GameServer server;
    std::cerr << "tunnel_bench: " << options->profile.name << " run" << std::endl;

    std::vector<Row> rows;
    for (const auto& name : allSystems()) {
        std::vector<Row> measured;
        if (std::find(options->systems.begin(), options->systems.end(), name) == options->systems.end()) {
            measured = unmeasuredRows(name, "not selected (--systems)");
        } else {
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

    printTable(rows, std::cout);
    if (!options->jsonFile.empty()) {
        if (auto written = writeJson(rows, options->jsonFile); !written) {
            std::cerr << "tunnel_bench: " << written.errorText() << std::endl;
            return 1;
        }
    }
    return 0;
}
