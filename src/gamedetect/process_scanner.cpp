/*
 * Scans running processes for servers of the auto-detectable games. ScanForGames first does a
 * cheap pass that keeps processes whose lower-cased name belongs to some game or to Bedrock. It
 * then examines those candidates on a small thread pool, where examine tries each game for the
 * name in turn and fills in the first whose indicators, endpoint and score hold. Bedrock processes
 * are reported only when no Minecraft server was found, and results are sorted by start time and
 * PID. Every examination uses the same detection cache, which is cleaned at the start of each
 * scan.
 */
#include "gamedetect/process_scanner.h"

#include "core/log.h"
#include "core/thread_entry.h"
#include "core/text.h"
#include "gamedetect/endpoint_detection.h"
#include "gamedetect/extra_ports.h"
#include "gamedetect/minecraft_bedrock.h"
#include "gamedetect/minecraft_endpoint.h"
#include "gamedetect/scoring.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tarnwick {

ProcessScanner::ProcessScanner(GamesDatabase& games, ProcessSource& processes, EndpointProber& prober,
                               ScannerOptions options)
    : games_(games),
      processes_(processes),
      prober_(prober),
      options_(std::move(options)),
      cache_(options_.cacheTiming, options_.now) {}

Result<std::vector<ProcessInfo>> ProcessScanner::ScanForGames() {
    // The cache is cleaned once per scan, before any worker reads it.
    cache_.cleanup();
    auto games = games_.GetAutoDetectableGames();
    if (games.empty()) {
        logf("[GameDetect] No auto-detectable games configured");
        return std::vector<ProcessInfo>{};
    }
    // A name shared by several games lists them in database order.
    std::unordered_map<std::string, std::vector<GameHandle>> byName;
    for (const auto& game : games) {
        // Keys are the games' lower-case process names, matched below against the lower-cased
        // process name. A game listed twice under one name is kept once.
        for (const auto& name : game->lowerProcessNames) {
            auto& list = byName[name];
            if (std::find(list.begin(), list.end(), game) == list.end()) list.push_back(game);
        }
    }

    auto pids = processes_.listProcesses();
    if (!pids) return wrapError("failed to get processes", pids.error());

    // The cheap pass: one name read per process.
    std::vector<Candidate> candidates;
    std::vector<ProcessIdentity> bedrockProcesses;
    std::vector<std::string> bedrockNames;
    for (int pid : *pids) {
        auto name = processes_.processName(pid);
        if (!name) continue;
        bool bedrock = isMinecraftBedrockProcessName(*name);
        auto it = byName.find(text::toLower(*name));
        if (it == byName.end() && !bedrock) continue;
        auto stat = processes_.processStat(pid);
        // A process whose stat cannot be read, or that is no longer running, is dropped. Its start
        // time joins the PID in the identity.
        if (!stat || !stat->running) continue;
        ProcessIdentity identity{pid, stat->startTime};
        if (bedrock) {
            bedrockProcesses.push_back(identity);
            bedrockNames.push_back(*name);
        }
        // A Bedrock name that also belongs to a game lands in both lists.
        if (it != byName.end()) candidates.push_back(Candidate{identity, std::move(*name), it->second});
    }

    std::vector<ProcessInfo> results;
    std::mutex resultsMu;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each worker claims the next unclaimed index from the shared counter, so each candidate
        // is claimed by one thread only. Only the push into results needs the mutex.
        for (std::size_t i = next++; i < candidates.size(); i = next++) {
            if (auto found = examine(candidates[i])) {
                std::lock_guard lock(resultsMu);
                results.push_back(std::move(*found));
            }
        }
    };
    // No more threads than candidates, and at least one. With 0 candidates, workers is 0 and this
    // thread runs a loop that finds nothing to do.
    std::size_t workers =
        std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(std::max(1, options_.maxWorkers)));
    // A candidate whose examination fails by an exception is skipped; the others are still examined.
    auto guardedWork = [&] {
        // A restarted work loop resumes at the shared counter. The index that threw was already
        // claimed, so it is not retried.
        while (!runCaught("game scan", work)) {
        }
    };
    if (workers <= 1) {
        guardedWork();
    } else {
        // The jthreads join when pool leaves this block, so results is complete before it is read
        // below.
        std::vector<std::jthread> pool;
        try {
            for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(guardedWork);
        } catch (const std::system_error& e) {
            logf("[GameDetect] Scanning with {} of {} threads: {}", pool.size(), workers, e.what());
            if (pool.empty()) guardedWork();
        }
    }

    bool haveMinecraft =
        std::any_of(results.begin(), results.end(), [](const ProcessInfo& p) { return p.GameID == "minecraft"; });
    // Bedrock is only a fallback: any result with id minecraft suppresses it.
    if (!haveMinecraft && !bedrockProcesses.empty()) {
        if (auto bedrock = detectMinecraftBedrock(bedrockProcesses, bedrockNames))
            results.push_back(std::move(*bedrock));
    }
    // Workers finish in any order; the list does not.
    std::sort(results.begin(), results.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
        // Sorting by start time, then PID, gives the same order on every scan however the workers
        // finished.
        return std::tie(a.StartTime, a.PID) < std::tie(b.StartTime, b.PID);
    });
    for (const auto& r : results) {
        logf("[GameDetect] Found {} server: PID={} Name={} endpoint={}:{}", r.GameName, r.PID, r.Name, r.DetectedHost,
             r.DetectedPort);
    }
    return results;
}

std::optional<ProcessInfo> ProcessScanner::examine(const Candidate& candidate) {
    const int pid = candidate.process.pid;
    // Without the command line no game can be checked, so the process is dropped for all its
    // games.
    auto commandLine = processes_.commandLine(pid);
    if (!commandLine) {
        logf("[GameDetect] Cannot read the command line of PID {} ({}): {}", pid, candidate.name,
             commandLine.errorText());
        return std::nullopt;
    }
    DetectionContext context{processes_, prober_, cache_};
    // Games are tried in database order, and the first that passes every step is reported, so a
    // process counts for at most one game.
    for (const auto& handle : candidate.games) {
        const GameDefinition& game = *handle;
        const std::string& gameID = game.config.ID;
        bool indicated = isGameProcess(*commandLine, game);
        // Without an indicator only the name, port and folder can make the process the game's server; the name
        // and folder do not depend on the port, so a process that fails them is never probed.
        if (!indicated &&
            (!isProcessTypeMatch(candidate.name, game) || !validateGameByFS(*commandLine, pid, game, processes_))) {
            logf("[GameDetect] PID {} ({}) is not {}: no indicator and no matching folder", pid, candidate.name,
                 gameID);
            continue;
        }
        auto endpoint = findListeningPortForGame(context, candidate.process, *commandLine, game);
        if (!endpoint || endpoint->Port == 0) {
            logf("[GameDetect] PID {} ({}) {} endpoint not found{}", pid, candidate.name, gameID,
                 endpoint ? std::string() : ": " + endpoint.errorText());
            continue;
        }
        // For a process without an indicator, the found port must also be typical for the game.
        if (!indicated &&
            !canDetectByTypicalPortAndFilesystem(candidate.name, *commandLine, pid, endpoint->Port, game, processes_)) {
            logf("[GameDetect] PID {} ({}) is not {}: port {} is not typical", pid, candidate.name, gameID,
                 endpoint->Port);
            continue;
        }
        auto scored =
            scoreGameProcess(pid, candidate.name, *commandLine, endpoint->Host, endpoint->Port, game, processes_);
        // Each game sets its own acceptance threshold.
        if (scored.score < game.config.Scoring.AcceptanceThreshold) {
            logf("[GameDetect] PID {} ({}) scored {} for {}, below {}", pid, candidate.name, scored.score, gameID,
                 game.config.Scoring.AcceptanceThreshold);
            continue;
        }
        ProcessInfo info = std::move(scored.process);
        // StartTime comes from the cheap pass, the same value the sort and the identity use.
        info.StartTime = candidate.process.startTime;
        fillExtras(info, game);
        return info;
    }
    return std::nullopt;
}

void ProcessScanner::fillExtras(ProcessInfo& info, const GameDefinition& game) {
    const std::string& gameID = game.config.ID;
    // Minecraft gets side ports only when its record prefers TCP; a Minecraft record preferring
    // UDP gets neither a folder nor side ports here.
    if (gameID == "minecraft" && text::equalsIgnoreCase(game.config.Ports.PreferredProtocol, "tcp")) {
        info.WorkingDir = extractWorkingDirectory(info.CommandLine, info.PID, game, processes_);
        auto sockets = processes_.sockets(info.PID);
        if (!sockets) {
            logf("[GameDetect] Minecraft UDP scan failed for PID {}: {}", info.PID, sockets.errorText());
            // WorkingDir is kept even when the sockets cannot be read.
            return;
        }
        info.AdditionalPorts = findMinecraftJavaAdditionalPorts(*sockets, info.PID, info.WorkingDir);
    } else if (gameID == "rust") {
        info.WorkingDir = extractWorkingDirectory(info.CommandLine, info.PID, game, processes_);
        info.AdditionalPorts = findRustAdditionalPorts(info.CommandLine, info.DetectedHost, info.DetectedPort);
    } else if (gameID == "valheim") {
        info.WorkingDir = extractWorkingDirectory(info.CommandLine, info.PID, game, processes_);
        info.AdditionalPorts = findValheimAdditionalPorts(info.DetectedHost, info.DetectedPort);
    }
}

std::optional<ProcessInfo> ProcessScanner::detectMinecraftBedrock(const std::vector<ProcessIdentity>& bedrockProcesses,
                                                                  const std::vector<std::string>& names) {
    // The first Bedrock process in listing order with a scoring UDP socket wins. One whose sockets
    // cannot be read is treated as having none.
    for (std::size_t i = 0; i < bedrockProcesses.size(); ++i) {
        const auto& process = bedrockProcesses[i];
        auto sockets = processes_.sockets(process.pid);
        std::optional<DetectedEndpoint> endpoint;
        if (sockets) endpoint = findMinecraftBedrockEndpoint(*sockets, process.pid);
        if (!endpoint) {
            logf("[GameDetect] Minecraft Bedrock process found without UDP server endpoint: PID={} Name={}",
                 process.pid, names[i]);
            continue;
        }
        ProcessInfo info;
        info.PID = process.pid;
        info.Name = names[i];
        // A failed command-line read leaves the field empty instead of dropping the process.
        if (auto commandLine = processes_.commandLine(process.pid)) info.CommandLine = std::move(*commandLine);
        info.DetectedHost = endpoint->Host;
        info.DetectedPort = endpoint->Port;
        // The result is reported under the minecraft id with the Bedrock name, matching
        // minecraftBedrockVariant.
        info.GameID = "minecraft";
        info.GameName = "Minecraft Bedrock";
        info.StartTime = process.startTime;
        return info;
    }
    return std::nullopt;
}

Result<std::map<int, std::vector<int>>> ProcessScanner::GetAllListeningPorts() {
    auto pids = processes_.listProcesses();
    if (!pids) return wrapError("failed to get connections", pids.error());
    std::map<int, std::vector<int>> out;
    for (int pid : *pids) {
        auto sockets = processes_.sockets(pid);
        if (!sockets) continue;
        for (const auto& socket : *sockets) {
            // Ports are grouped by the socket's owner PID rather than the PID being listed, and
            // sockets with owner 0 are left out.
            if (socket.state == "LISTEN" && socket.ownerPid != 0) out[socket.ownerPid].push_back(socket.localPort);
        }
    }
    return out;
}

Result<ProcessInfo> ProcessScanner::GetProcessInfo(int pid) {
    // Only a failed stat fails the call. A missing name becomes "unknown", a missing command line
    // stays empty, and no game fields are set.
    auto stat = processes_.processStat(pid);
    if (!stat) return wrapError(fmt::format("failed to get process {}", pid), stat.error());
    ProcessInfo info;
    info.PID = pid;
    auto name = processes_.processName(pid);
    info.Name = name ? *name : "unknown";
    if (auto commandLine = processes_.commandLine(pid)) info.CommandLine = std::move(*commandLine);
    info.StartTime = stat->startTime;
    return info;
}

}  // namespace tarnwick
