#pragma once
// Which game servers run on this computer, and where each accepts players. A scan looks at every process once
// by name; only those whose program belongs to a game are examined further, by a few workers.

#include "gamedetect/detection_context.h"
#include "gamedetect/games_database.h"
#include "gamedetect/process_info.h"

#include <map>
#include <vector>

namespace tarnwick {

struct ScannerOptions {
    EndpointCacheTiming cacheTiming;
    SteadyNow now;       // defaults to the steady clock
    int maxWorkers = 4;  // processes examined at the same time (probes may wait on the network)
};

class ProcessScanner {
public:
    ProcessScanner(GamesDatabase& games, ProcessSource& processes, EndpointProber& prober, ScannerOptions options = {});

    // The game servers found, older processes first. Fails only when the process list cannot be read.
    Result<std::vector<ProcessInfo>> ScanForGames();

    // Every listening TCP port per process.
    Result<std::map<int, std::vector<int>>> GetAllListeningPorts();
    // Name ("unknown" when unreadable) and command line of one process.
    Result<ProcessInfo> GetProcessInfo(int pid);

private:
    struct Candidate {
        ProcessIdentity process;
        std::string name;
        std::vector<GameHandle> games;
    };

    std::optional<ProcessInfo> examine(const Candidate& candidate);
    std::optional<ProcessInfo> detectMinecraftBedrock(const std::vector<ProcessIdentity>& bedrockProcesses,
                                                      const std::vector<std::string>& names);
    void fillExtras(ProcessInfo& info, const GameDefinition& game);

    GamesDatabase& games_;
    ProcessSource& processes_;
    EndpointProber& prober_;
    ScannerOptions options_;
    EndpointCache cache_;
};

}  // namespace tarnwick
