#pragma once
// The systems under test, each started on loopback in front of the same game server: where visitors connect,
// and which process is the client (the one on the game server's side, whose memory and CPU are measured).

#include "bench_options.h"
#include "child_process.h"
#include "core/result.h"
#include "endpoint.h"
#include "game_server.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::bench {

struct RunningSystem {
    RunningSystem() = default;
    RunningSystem(RunningSystem&&) = default;
    RunningSystem& operator=(RunningSystem&&) = default;
    ~RunningSystem();

    Endpoint tcp;
    std::optional<Endpoint> udp;
    std::string noUdp;  // why there is no UDP endpoint
    std::optional<pid_t> clientPid;
    std::string noClient;  // why there is no client process
    std::vector<std::unique_ptr<ChildProcess>> processes;  // stopped in reverse order

    // The name of a process that has ended, or empty while all run.
    std::string endedProcess();
};

// `dir` is an empty folder of this system's own for keys, configurations and logs.
Result<RunningSystem> startDirect(const GameServer& server);
Result<RunningSystem> startTarnwick(const GameServer& server, const BenchOptions& options, const std::filesystem::path& dir);
Result<RunningSystem> startStunnel(const GameServer& server, const std::filesystem::path& dir);
Result<RunningSystem> startSsh(const GameServer& server, const std::filesystem::path& dir);

// --- helpers of the start functions ---

// A port that was free a moment ago; peers without a "port 0" option need one chosen for them.
Result<unsigned short> pickFreePort();
// Waits until something accepts TCP connections on the endpoint.
Status waitForListening(const Endpoint& endpoint, std::chrono::milliseconds timeout, ChildProcess& owner);
// The program's absolute path from PATH (and the sbin folders, where sshd lives), or empty.
std::string findProgram(const std::string& name);
Status writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace tarnwick::bench
