#pragma once
// Runs the local Minecraft servers' Java processes: starts one with the runtime its version needs, reads its
// console into the store's buffer and its startup stages into the record, takes console commands, stops it
// politely and then by force, and adopts a server that is still running from an earlier client run ("recovered"),
// which it watches without owning: such a server has no console input until it is restarted.
//
// Per running server there are three threads (two console readers and the waiter); per recovered server one
// monitor. Every wait is bounded or stoppable: a child that keeps its pipes open after it ended, or a server that
// ignores "stop", cannot hang a stop, a rollback or the client's exit.

#include "core/one_shot_signal.h"
#include "core/result.h"
#include "gameservers/minecraft/java_runtime.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/minecraft_settings.h"
#include "platform/child_process.h"
#include "platform/process_source.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick {

// The runtime for a Java major, reporting download progress (fraction 0..1 and byte figures).
using JavaRuntimeSource =
    std::function<Result<JavaInstallation>(int major, const DownloadProgressCallback& progress, std::stop_token stop)>;

struct MinecraftProcessOptions {
    MinecraftServerManager* store = nullptr;  // outlives this object
    JavaRuntimeSource java;
    std::shared_ptr<ProcessSource> processes;  // for recovery; the system's when empty
    // A TCP connect to 127.0.0.1:<port> within the timeout: does a recovered server answer yet.
    std::function<Status(int port, std::chrono::milliseconds timeout, std::stop_token stop)> connect;
    MinecraftProcessTiming timing;
};

inline constexpr std::size_t kMinecraftConsoleLimit = 1000;

class MinecraftServerProcesses {
public:
    explicit MinecraftServerProcesses(MinecraftProcessOptions options);
    // Ends this object's threads without stopping any server: a server keeps running when the client exits
    // without `Shutdown`, and the next client recovers it.
    ~MinecraftServerProcesses();
    MinecraftServerProcesses(const MinecraftServerProcesses&) = delete;
    MinecraftServerProcesses& operator=(const MinecraftServerProcesses&) = delete;

    Status StartServer(std::string_view id, std::stop_token stop = {});
    // `initialCreation`: the first start of a new server, whose progress goes to the creation's events.
    Status startServer(std::string_view id, bool initialCreation, std::stop_token stop = {});
    Status StopServer(std::string_view id);
    // Stops every running server in turn.
    void Shutdown();

    Status waitUntilReady(std::string_view id, std::chrono::milliseconds timeout, std::stop_token stop = {});
    Status SendCommand(std::string_view id, std::string_view command);
    std::vector<MinecraftConsoleEntry> GetConsole(std::string_view id) const;
    void forgetConsole(std::string_view id);
    bool isRunning(std::string_view id) const;

    // The failure of a start that never got ready: console reason and the last 250 lines.
    MinecraftStartupFailure startupFailure(std::string_view id, std::string cause) const;

    // Sends "minecraft-server:progress" of a creation: its stage, the fraction of the whole and, for a download, the
    // item and the byte figures.
    void emitProgress(std::string_view id, const std::string& stage, const std::string& message, double progress,
                      const DownloadProgress* figures = nullptr, const std::string& item = {}) const;

    // Adopts the servers of the store whose Java process still runs from an earlier client run; the others' pids
    // are cleared.
    void recoverRunningServers();

private:
    struct Process;

    Status startLocal(const MinecraftServer& server, bool initialCreation, std::stop_token stop);
    void appendConsole(std::string_view id, std::string_view stream, std::string line);
    void updateStartupStage(std::string_view id, const std::string& stage, bool ready, double progress);
    void readConsole(std::string id, std::shared_ptr<Process> process, ChildStream stream, std::string name);
    void waitForServer(std::string id, std::shared_ptr<Process> process, std::stop_token stop);
    void monitorRecovered(std::string id, std::shared_ptr<Process> process, std::stop_token stop);
    void markRecoveredReady(std::string_view id, const std::shared_ptr<Process>& process);
    void markStopped(std::string_view id, const std::shared_ptr<Process>& process, const std::string& error);
    void loadRecoveredConsole(std::string_view id, const std::string& folder);
    Status stopRecovered(std::string_view id, const std::shared_ptr<Process>& process, int signal);
    std::shared_ptr<Process> processOf(std::string_view id) const;
    void runTask(std::function<void(std::stop_token)> work);

    MinecraftProcessOptions options_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<Process>, std::less<>> processes_;
    std::set<std::string, std::less<>> starting_;
    std::map<std::string, std::deque<MinecraftConsoleEntry>, std::less<>> consoles_;

    std::mutex tasksMu_;
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Task> tasks_;
};

}  // namespace tarnwick
