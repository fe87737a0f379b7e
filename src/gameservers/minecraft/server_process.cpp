/*
 * Starts, watches, stops and recovers local Paper server processes, with one mutex guarding the
 * shared map of live processes and a bounded console per server. A start spawns Java and records
 * the PID in the store. It then runs three background tasks: two turn stdout and stderr into
 * console lines whose text advances the startup stage, and one waits for the exit and calls
 * markStopped. Recovery adopts processes left over from an earlier run; these have no child
 * handle, so their output is tailed from logs/latest.log and they are stopped by signals. Waiters
 * block on each process's ready and done signals, which markStopped fires last.
 */
#include "gameservers/minecraft/server_process.h"

#include "core/background_task.h"
#include "core/log.h"
#include "core/text.h"
#include "core/thread_entry.h"
#include "gameservers/minecraft/java_requirement.h"
#include "gameservers/minecraft/server_recovery.h"
#include "gameservers/minecraft/startup_stages.h"
#include "gameservers/minecraft/timestamp.h"
#include "platform/platform_factory.h"
#include "platform/process_signal.h"
#include "platform/tcp_connect.h"
#include "platform/tcp_port_check.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Longest console line kept, in bytes; LineSplitter cuts longer lines at this length.
constexpr std::size_t kLineLimit = std::size_t{1} << 20;
// At most this many final console lines go into a startup failure report.
constexpr std::size_t kFailureConsoleLines = 250;
constexpr std::size_t kCommandLimit = 1000;
// At recovery, only the last 256 KiB of latest.log is read, and of that only the last
// kRecoveredLogLines lines are kept.
constexpr std::uintmax_t kRecoveredLogTail = 256 * 1024;
constexpr std::size_t kRecoveredLogLines = 200;
// waitForServer polls for the exit in slices of this length, so it notices a stop request within
// one slice.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);

std::string nowStamp() { return currentMinecraftTimestamp(); }

// Splits a byte stream into console lines: "\n" ends a line, a "\r" before it is dropped, and a line longer than
// the limit is cut there while the rest of it up to its end is dropped, so a reader keeps draining.
class LineSplitter {
public:
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        // Example: feeding "ab\r\ncd" emits "ab" (the "\r" is stripped) and keeps "cd" in
        // partial_. A later feed continues that line, or finish emits it.
        while (!bytes.empty()) {
            auto end = bytes.find('\n');
            std::string_view piece = bytes.substr(0, end);
            if (!discarding_) {
                // partial_ never grows past kLineLimit, so this subtraction cannot underflow. When
                // partial_ is full, room is 0 and any further non-empty piece triggers the cut.
                const std::size_t room = kLineLimit - partial_.size();
                partial_.append(piece.substr(0, room));
                // Example: a line of kLineLimit + 10 bytes emits its first kLineLimit bytes at
                // once, and discarding_ drops the other 10 bytes up to the newline.
                if (piece.size() > room) {
                    emit(take());
                    discarding_ = true;
                }
            }
            if (end == std::string_view::npos) return;
            // A bare "\n" emits an empty line, so blank console lines are kept. A line that was
            // already cut is not emitted a second time.
            if (!discarding_) emit(take());
            discarding_ = false;
            bytes.remove_prefix(end + 1);
        }
    }
    template <class Emit>
    void finish(Emit&& emit) {
        // Emits text left without a final newline. An empty partial_ is not emitted, so a stream
        // that ends in "\n" gives no extra empty line.
        if (!partial_.empty() && !discarding_) emit(take());
    }

private:
    std::string take() {
        std::string line = std::move(partial_);
        partial_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    std::string partial_;
    bool discarding_ = false;
};

std::vector<std::string> readLines(std::istream& in) {
    std::vector<std::string> lines;
    LineSplitter splitter;
    char buffer[64 * 1024];
    // The last, short read sets the stream's fail state, but gcount still holds its byte count, so
    // that tail is fed before the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(in.gcount())),
                      [&](std::string line) { lines.push_back(std::move(line)); });
    }
    splitter.finish([&](std::string line) { lines.push_back(std::move(line)); });
    return lines;
}

}  // namespace

// Shared by the map and the background tasks through shared_ptr, so a task keeps its process alive
// after markStopped removes it from the map. readersLeft counts the stdout and stderr readers, and
// the reader that brings it to zero fires readersDone.
struct MinecraftServerProcesses::Process {
    std::unique_ptr<ChildProcess> child;  // none for a recovered server
    int pid = 0;
    std::int64_t startedAtMs = 0;
    bool recovered = false;
    bool initialCreation = false;
    std::mutex inputMu;
    std::atomic<int> readersLeft{2};
    OneShotSignal readersDone;
    OneShotSignal ready;
    // Fired by markStopped only after the record is stopped and the status event is sent.
    OneShotSignal done;
    // Our own kill: its end is not reported as the server's failure.
    std::atomic<bool> forcedStop{false};
};

MinecraftServerProcesses::MinecraftServerProcesses(MinecraftProcessOptions options) : options_(std::move(options)) {
    if (!options_.processes) options_.processes = makeSystemProcessSource();
    if (!options_.connect) {
        options_.connect = [](int port, std::chrono::milliseconds timeout, std::stop_token stop) {
            return tcpConnect("127.0.0.1", static_cast<std::uint16_t>(port), timeout, stop);
        };
    }
}

// Tasks are moved out under tasksMu_ and asked to stop first. waitForServer then returns and
// leaves its server running. Output is abandoned before the joins, as waitForServer does when
// readers hang, so reader tasks can leave their blocking reads. Clearing the vector joins the
// threads.
MinecraftServerProcesses::~MinecraftServerProcesses() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(tasksMu_);
        tasks = std::move(tasks_);
    }
    for (auto& task : tasks) task.thread.request_stop();
    {
        std::lock_guard lock(mu_);
        for (auto& [id, process] : processes_) {
            if (process->child) process->child->abandonOutput();
        }
    }
    tasks.clear();  // joins
}

void MinecraftServerProcesses::runTask(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(tasksMu_);
    // Each call prunes the tasks that have finished, so tasks_ holds only tasks that may still be
    // running.
    std::erase_if(tasks_, [](const Task& task) { return task.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::jthread([work = std::move(work), finished](std::stop_token stop) {
                              (void)runCaught("minecraft server task", [&] { work(stop); });
                              // The flag is set after runCaught returns; the next runTask then
                              // erases the task and joins its thread.
                              finished->store(true);
                          }),
                          finished});
}

// Returns a shared_ptr copy, so the caller can use the process after the lock is released, even if
// the process is removed meanwhile.
std::shared_ptr<MinecraftServerProcesses::Process> MinecraftServerProcesses::processOf(std::string_view id) const {
    std::lock_guard lock(mu_);
    auto it = processes_.find(id);
    return it == processes_.end() ? nullptr : it->second;
}

bool MinecraftServerProcesses::isRunning(std::string_view id) const { return processOf(id) != nullptr; }

// --- events ---------------------------------------------------------------------------------------------------

void MinecraftServerProcesses::emitProgress(std::string_view id, const std::string& stage, const std::string& message,
                                            double progress, const DownloadProgress* figures,
                                            const std::string& item) const {
    MinecraftServerProgress event;
    event.ServerID = std::string(id);
    event.Stage = stage;
    event.Message = message;
    event.ItemName = item;
    event.Progress = progress;
    // Download figures are filled in only when given; otherwise those event fields keep their
    // defaults.
    if (figures) {
        event.DownloadedBytes = figures->downloadedBytes;
        event.TotalBytes = figures->totalBytes;
        event.BytesPerSecond = figures->bytesPerSecond;
        event.ETASeconds = figures->secondsLeft;
    }
    options_.store->emitEvent("minecraft-server:progress", encodeRecord(event));
}

void MinecraftServerProcesses::appendConsole(std::string_view id, std::string_view stream, std::string line) {
    MinecraftConsoleEntry entry{nowStamp(), std::string(stream), std::move(line)};
    {
        std::lock_guard lock(mu_);
        auto& console = consoles_[std::string(id)];
        // The oldest entries are dropped once kMinecraftConsoleLimit is passed. The event is
        // emitted after the lock is released.
        console.push_back(entry);
        while (console.size() > kMinecraftConsoleLimit) console.pop_front();
    }
    options_.store->emitEvent("minecraft-server:log", encodeRecord(MinecraftServerLogEvent{std::string(id), entry}));
}

std::vector<MinecraftConsoleEntry> MinecraftServerProcesses::GetConsole(std::string_view id) const {
    std::lock_guard lock(mu_);
    auto it = consoles_.find(id);
    if (it == consoles_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void MinecraftServerProcesses::forgetConsole(std::string_view id) {
    std::lock_guard lock(mu_);
    if (auto it = consoles_.find(id); it != consoles_.end()) consoles_.erase(it);
}

MinecraftStartupFailure MinecraftServerProcesses::startupFailure(std::string_view id, std::string cause) const {
    auto console = GetConsole(id);
    MinecraftStartupFailure failure;
    failure.ServerID = std::string(id);
    failure.Cause = std::move(cause);
    failure.Reason = consoleFailureReason(console);
    const std::size_t first = console.size() > kFailureConsoleLines ? console.size() - kFailureConsoleLines : 0;
    failure.Console.assign(console.begin() + static_cast<std::ptrdiff_t>(first), console.end());
    return failure;
}

void MinecraftServerProcesses::updateStartupStage(std::string_view id, const std::string& stage, bool ready,
                                                  double progress) {
    MinecraftServer changed;
    bool applied = false;
    options_.store->updateServer(id, [&](MinecraftServer& server) {
        // A console line read after markStopped cannot make a stopped record running again.
        if (!server.Running) return false;
        // Progress never moves backward, so a stage line that arrives late cannot undo a later
        // stage. "stopping" is let through whatever its value.
        if (progress < server.StartupProgress && stage != "stopping") return false;
        server.StartupStage = stage;
        server.StartupProgress = progress;
        server.Ready = ready;
        server.UpdatedAt = nowStamp();
        changed = server;
        applied = true;
        return true;
    });
    if (!applied) return;
    options_.store->emitStatus(statusEventOf(changed));
    // The stage fills the last 3% of the creation bar. Example: progress 0.5 is shown as 0.985.
    emitProgress(id, stage, stage, 0.97 + 0.03 * progress);
    // After the events: whoever waits for readiness (a creation) reports its own completion after "ready".
    if (ready) {
        if (auto process = processOf(id)) process->ready.fire();
    }
}

// --- start ----------------------------------------------------------------------------------------------------

Status MinecraftServerProcesses::StartServer(std::string_view id, std::stop_token stop) {
    return startServer(id, false, stop);
}

Status MinecraftServerProcesses::startServer(std::string_view id, bool initialCreation, std::stop_token stop) {
    auto server = options_.store->GetServer(id);
    if (!server) return makeError("server not found");
    {
        std::lock_guard lock(mu_);
        // Already running (or being started by another call): nothing to do.
        if (processes_.contains(id) || starting_.contains(id)) return {};
        starting_.insert(std::string(id));
    }
    Status started = startLocal(*server, initialCreation, stop);
    std::lock_guard lock(mu_);
    // The reservation is dropped whatever startLocal returned, so a failed start can be retried.
    if (auto it = starting_.find(id); it != starting_.end()) starting_.erase(it);
    return started;
}

Status MinecraftServerProcesses::startLocal(const MinecraftServer& server, bool initialCreation, std::stop_token stop) {
    const std::string& id = server.ID;
    // The port is checked before any Java download, so a busy port fails early with PORT_IN_USE.
    if (!tryListenOnLoopback(static_cast<std::uint16_t>(server.Port))) return errorf("PORT_IN_USE: {}", server.Port);

    const int major = requiredJavaMajor(server.MinecraftVersion);
    // During a creation, the Java download fills 0.93 to 0.97 of the creation bar (half done gives
    // 0.95). Otherwise it is sent as a status event for a server that is not running.
    DownloadProgressCallback onJavaProgress = [&](const DownloadProgress& figures) {
        if (initialCreation) {
            emitProgress(id, "downloading_java", "Downloading Java", 0.93 + 0.04 * figures.fraction, &figures);
            return;
        }
        MinecraftServerStatusEvent event;
        event.ServerID = id;
        event.Running = false;
        event.Stage = "downloading_java";
        event.Progress = figures.fraction;
        event.DownloadedBytes = figures.downloadedBytes;
        event.TotalBytes = figures.totalBytes;
        event.BytesPerSecond = figures.bytesPerSecond;
        event.EtaSeconds = figures.secondsLeft;
        options_.store->emitStatus(std::move(event));
    };
    auto java = options_.java(major, onJavaProgress, stop);
    if (!java) return java.error();

    if (initialCreation) emitProgress(id, "starting", "Starting server", 0.97);
    std::string name = server.Name;
    // Newlines become spaces, so a server name cannot split the log line.
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    logf("[MINECRAFT] Starting {} with Java {}: {}", name, java->Major, java->Path.string());

    ChildProcessOptions spawn;
    spawn.program = java->Path;
    spawn.arguments = paperServerArguments(server.MemoryMB);
    spawn.workingDirectory = server.Directory;
    auto child = spawnChildProcess(spawn);
    if (!child) return wrapError("start Java", child.error());

    auto process = std::make_shared<Process>();
    process->child = std::move(*child);
    process->pid = process->child->pid();
    process->initialCreation = initialCreation;
    // The start time is kept only when the process table reports it. With the PID, it lets a later
    // run recover a server that is still running.
    if (auto stat = options_.processes->processStat(process->pid)) process->startedAtMs = stat->startedAtUnixMs;

    {
        // The process goes into the map, and the record is marked running, before the tasks start.
        // Readers' stage updates then pass the Running check, and waitUntilReady finds the
        // process. The console is cleared so each run starts with an empty console.
        std::lock_guard lock(mu_);
        processes_[id] = process;
        consoles_[id].clear();
    }
    options_.store->registerProcess(id);
    options_.store->updateServer(id, [&](MinecraftServer& record) {
        record.Running = true;
        record.Ready = false;
        record.StartupStage = "starting_jvm";
        record.StartupProgress = 0.05;
        record.PID = process->pid;
        record.ProcessStartedAt = process->startedAtMs;
        record.Recovered = false;
        record.PortForwarding = false;
        record.ExternalAddress.clear();
        record.PortForwardError.clear();
        record.LastUsedAt = record.UpdatedAt = nowStamp();
        return true;
    });

    MinecraftServerStatusEvent event;
    event.ServerID = id;
    event.Running = true;
    event.Stage = "starting_jvm";
    event.Progress = 0.05;
    event.PID = process->pid;
    options_.store->emitStatus(std::move(event));

    // The readers ignore their stop tokens; they end when their stream closes or the output is
    // abandoned.
    runTask([this, id, process](std::stop_token) { readConsole(id, process, ChildStream::Output, "stdout"); });
    runTask([this, id, process](std::stop_token) { readConsole(id, process, ChildStream::Errors, "stderr"); });
    runTask([this, id, process](std::stop_token stop) { waitForServer(id, process, stop); });
    return {};
}

void MinecraftServerProcesses::readConsole(std::string id, std::shared_ptr<Process> process, ChildStream stream,
                                           std::string name) {
    LineSplitter splitter;
    auto onLine = [&](std::string line) {
        // The stage is parsed before the line is moved into the console, and applied after it, so
        // the console already holds the line that caused the stage event.
        auto stage = startupStageFromLog(line);
        appendConsole(id, name, std::move(line));
        if (stage) updateStartupStage(id, stage->Stage, stage->Ready, stage->Progress);
    };
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        auto n = process->child->read(stream, buffer.data(), buffer.size());
        if (!n || *n == 0) break;
        splitter.feed(std::string_view(buffer.data(), *n), onLine);
    }
    splitter.finish(onLine);
    // fetch_sub returns the earlier value, so seeing 1 means this reader was the last of the two.
    if (process->readersLeft.fetch_sub(1) == 1) process->readersDone.fire();
}

void MinecraftServerProcesses::waitForServer(std::string id, std::shared_ptr<Process> process, std::stop_token stop) {
    std::optional<ChildExit> exit;
    while (!(exit = process->child->waitFor(kWaitSlice))) {
        // The client is going away without stopping the server: it keeps running and is recovered next time.
        if (stop.stop_requested()) return;
    }
    // Stdin is closed once the process has exited; the readers are then waited for.
    process->child->closeInput();
    // A helper the server started may hold its pipes open long after it ended.
    if (!process->readersDone.waitFor(options_.timing.outputGrace)) {
        process->child->abandonOutput();
        process->readersDone.waitFor(options_.timing.outputGrace);
    }

    std::string error;
    // No error is reported for our own kill or for an exit described as "exit status 143". A
    // server that had become ready reports SERVER_PROCESS_EXITED. A server that had not reports a
    // startup failure with its console, except during creation, where waitUntilReady reports the
    // exit instead.
    if (!exit->success() && !process->forcedStop.load()) {
        const std::string text = exit->describe();
        if (text::toLower(text).find("exit status 143") == std::string::npos) {
            auto server = options_.store->GetServer(id);
            if (server && server->Ready) {
                error = "SERVER_PROCESS_EXITED: " + text;
            } else if (!process->initialCreation) {
                error = startupFailureText(startupFailure(id, "exited"));
            }
        }
    }
    markStopped(id, process, error);
}

void MinecraftServerProcesses::markStopped(std::string_view id, const std::shared_ptr<Process>& process,
                                           const std::string& error) {
    bool ours = false;
    {
        std::lock_guard lock(mu_);
        // Only the process still in the map is cleared. A newer start under the same id keeps its
        // record. The signals below still fire so that this process's waiters wake.
        if (auto it = processes_.find(id); it != processes_.end() && it->second == process) {
            processes_.erase(it);
            ours = true;
        }
    }
    if (ours) {
        options_.store->updateServer(id, [](MinecraftServer& record) {
            record.Running = false;
            record.Ready = false;
            record.StartupStage = "stopped";
            record.StartupProgress = 0;
            record.PID = 0;
            record.ProcessStartedAt = 0;
            record.Recovered = false;
            record.UpdatedAt = nowStamp();
            return true;
        });
        options_.store->releaseProcess(id);
    }
    if (ours) {
        MinecraftServerStatusEvent event;
        event.ServerID = std::string(id);
        event.Stage = "stopped";
        event.Error = error;
        options_.store->emitStatus(std::move(event));
    }
    // Only now: whoever waited for the end finds the record stopped and the interface told.
    process->ready.fire();
    process->done.fire();
}

// --- waiting, commands, stop ----------------------------------------------------------------------------------

Status MinecraftServerProcesses::waitUntilReady(std::string_view id, std::chrono::milliseconds timeout,
                                                std::stop_token stop) {
    auto process = processOf(id);
    if (!process) return makeError("server process is not running");
    if (!process->ready.waitFor(timeout, stop)) {
        if (stop.stop_requested()) return makeError("startup cancelled");
        return makeError("startup timed out");
    }
    auto server = options_.store->GetServer(id);
    // ready may have been fired by markStopped, so done and the record's Ready flag are checked to
    // tell a real ready from an exit.
    if (process->done.fired() || !server || !server->Ready) return makeError("server process exited during startup");
    return {};
}

Status MinecraftServerProcesses::SendCommand(std::string_view id, std::string_view command) {
    std::string line(command);
    // Line breaks become spaces so that a command is one stdin line. Example: "say hi\nop x"
    // becomes "say hi op x". The 1000-character limit applies after trimming.
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    line = text::trim(line);
    if (line.empty()) return makeError("command is required");
    if (line.size() > kCommandLimit) return makeError("command is too long");
    auto process = processOf(id);
    if (!process) return makeError("server is not running");
    if (process->recovered) {
        return makeError("SERVER_CONSOLE_READ_ONLY: commands are unavailable for a recovered server process");
    }
    appendConsole(id, "command", "> " + line);
    // The write holds inputMu so it cannot interleave with the "stop\n" that StopServer writes.
    std::lock_guard lock(process->inputMu);
    if (auto written = process->child->writeInput(line + "\n"); !written) {
        return wrapError("send server command", written.error());
    }
    return {};
}

Status MinecraftServerProcesses::StopServer(std::string_view id) {
    auto process = processOf(id);
    if (!process) return {};
    // Progress 1.0 with stage "stopping" always passes the progress check, so the interface shows
    // the stop at once.
    updateStartupStage(id, "stopping", false, 1.0);
    const auto bound = options_.timing.stopWait;

    // Each wait is bounded by stopWait, so a stop can take about three such waits in the worst
    // case.
    if (process->recovered) {
        // Without its console, a recovered server is asked by SIGTERM, which makes Java run its shutdown hooks
        // (Paper saves the worlds there); only one that ignores it is killed.
        if (auto stopped = stopRecovered(id, process, SIGTERM); !stopped) return stopped;
        if (process->done.waitFor(bound)) return {};
        if (auto killed = stopRecovered(id, process, SIGKILL); !killed) {
            // The SIGKILL call may fail because the process ended meanwhile, so a last wait turns
            // that into success.
            if (process->done.waitFor(bound)) return {};
            return killed;
        }
        if (process->done.waitFor(bound)) return {};
        return makeError("timed out waiting for recovered server to stop");
    }

    Status written;
    {
        std::lock_guard lock(process->inputMu);
        written = process->child->writeInput("stop\n");
    }
    if (written) {
        if (process->done.waitFor(bound)) return {};
        logf("[MINECRAFT] Server {} ignored stop for {} ms; killing it", id, bound.count());
        // forcedStop is set before the kill, so waitForServer does not report this exit as a
        // failure.
        process->forcedStop = true;
        if (auto killed = process->child->kill(); !killed) return wrapError("force stop server", killed.error());
        if (process->done.waitFor(bound)) return {};
        return makeError("force stop server: timed out waiting for server to stop");
    }
    process->forcedStop = true;
    if (auto killed = process->child->kill(); !killed) {
        return errorf("send stop command: {}; force stop server: {}", written.errorText(), killed.errorText());
    }
    // The write error is still returned even though the kill ended the server.
    if (process->done.waitFor(bound)) return wrapError("send stop command", written.error());
    return errorf("send stop command: {}; timed out waiting for server to stop", written.errorText());
}

void MinecraftServerProcesses::Shutdown() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, process] : processes_) ids.push_back(id);
    }
    for (const auto& id : ids) {
        if (auto stopped = StopServer(id); !stopped) {
            logf("[MINECRAFT] Failed to stop server {}: {}", id, stopped.errorText());
        }
    }
}

// --- recovery -------------------------------------------------------------------------------------------------

void MinecraftServerProcesses::recoverRunningServers() {
    // PIDs and start times from the last run override the record's copy before the search.
    // Cloud-linked servers and servers already tracked are skipped.
    auto lastRun = options_.store->takeLastRunProcesses();
    for (auto server : options_.store->GetServers()) {
        if (server.cloudLinked() || processOf(server.ID)) continue;
        if (auto it = lastRun.find(server.ID); it != lastRun.end()) {
            server.PID = it->second.pid;
            server.ProcessStartedAt = it->second.startedAtMs;
        }
        auto found = findMinecraftServerProcess(*options_.processes, server);
        if (!found) continue;

        // The probe uses an empty stop token. A server that answers is ready at once; otherwise it
        // stays "recovering" at 0.8, and monitorRecovered marks it ready once the port answers.
        const bool answers = options_.connect(server.Port, options_.timing.recoveredConnect, {}).ok();
        auto process = std::make_shared<Process>();
        process->pid = found->pid;
        process->startedAtMs = found->startedAtMs;
        process->recovered = true;
        // ready is fired before the process is published, so a waitUntilReady that finds it does
        // not block.
        if (answers) process->ready.fire();
        {
            std::lock_guard lock(mu_);
            processes_[server.ID] = process;
            consoles_[server.ID].clear();
        }
        options_.store->registerProcess(server.ID);
        options_.store->updateServer(server.ID, [&](MinecraftServer& record) {
            record.Running = true;
            record.Ready = answers;
            record.StartupStage = answers ? "recovered" : "recovering";
            record.StartupProgress = answers ? 1.0 : 0.8;
            record.PID = found->pid;
            record.ProcessStartedAt = found->startedAtMs;
            record.Recovered = true;
            record.UpdatedAt = nowStamp();
            return true;
        });
        logf("[MINECRAFT] Recovered running server {} (pid {})", server.ID, found->pid);
        loadRecoveredConsole(server.ID, server.Directory);

        MinecraftServerStatusEvent event;
        event.ServerID = server.ID;
        event.Running = true;
        event.Ready = answers;
        event.Stage = answers ? "recovered" : "recovering";
        event.Progress = answers ? 1.0 : 0.8;
        event.PID = found->pid;
        event.Recovered = true;
        options_.store->emitStatus(std::move(event));

        const std::string id = server.ID;
        runTask([this, id, process](std::stop_token stop) { monitorRecovered(id, process, stop); });
    }
}

void MinecraftServerProcesses::loadRecoveredConsole(std::string_view id, const std::string& folder) {
    const fs::path log = fs::path(folder) / "logs" / "latest.log";
    std::ifstream in(log, std::ios::binary);
    if (in) {
        std::error_code ec;
        const auto size = fs::file_size(log, ec);
        bool skipFirst = false;
        // Example: in a 1 MiB log the read starts 256 KiB before the end. The first, partial line
        // is dropped, then the last 200 lines are kept. The system note is added even when no log
        // exists.
        if (!ec && size > kRecoveredLogTail) {
            in.seekg(static_cast<std::streamoff>(size - kRecoveredLogTail));
            skipFirst = true;  // begins in the middle of a line
        }
        auto lines = readLines(in);
        if (skipFirst && !lines.empty()) lines.erase(lines.begin());
        const std::size_t first = lines.size() > kRecoveredLogLines ? lines.size() - kRecoveredLogLines : 0;
        for (std::size_t i = first; i < lines.size(); ++i) appendConsole(id, "stdout", std::move(lines[i]));
    }
    appendConsole(id, "system", "Server process was recovered. Command input is unavailable until the next restart.");
}

void MinecraftServerProcesses::monitorRecovered(std::string id, std::shared_ptr<Process> process,
                                                std::stop_token stop) {
    auto server = options_.store->GetServer(id);
    if (!server) return;
    MinecraftServer watched = *server;
    watched.PID = process->pid;
    watched.ProcessStartedAt = process->startedAtMs;
    const fs::path log = fs::path(watched.Directory) / "logs" / "latest.log";
    std::error_code ec;
    // Reading starts at the current end, because loadRecoveredConsole already loaded the earlier
    // tail.
    std::uintmax_t offset = fs::exists(log, ec) ? fs::file_size(log, ec) : 0;
    if (ec) offset = 0;
    bool ready = process->ready.fired();

    // The loop ends when sleepOrStop reports a stop, which leaves the server running. A process
    // that is no longer found is marked stopped without an error.
    while (!sleepOrStop(stop, options_.timing.recoveredPoll)) {
        if (!inspectMinecraftServerProcess(*options_.processes, process->pid, watched)) {
            markStopped(id, process, "");
            return;
        }
        if (!ready && options_.connect(watched.Port, options_.timing.recoveredConnect, stop)) {
            ready = true;
            markRecoveredReady(id, process);
        }
        // What the server wrote to its log since the last look; a shorter file was replaced.
        const auto size = fs::file_size(log, ec);
        if (ec || size == offset) continue;
        // A file shorter than the offset was replaced, so it is read again from the start.
        if (size < offset) offset = 0;
        std::ifstream in(log, std::ios::binary);
        if (!in) continue;
        in.seekg(static_cast<std::streamoff>(offset));
        std::string appended(static_cast<std::size_t>(size - offset), '\0');
        in.read(appended.data(), static_cast<std::streamsize>(appended.size()));
        // gcount trims the buffer if the file shrank between the size check and the read.
        appended.resize(static_cast<std::size_t>(in.gcount()));
        std::istringstream lines(appended);
        for (auto& line : readLines(lines)) appendConsole(id, "stdout", std::move(line));
        offset = size;
    }
}

void MinecraftServerProcesses::markRecoveredReady(std::string_view id, const std::shared_ptr<Process>& process) {
    // Does nothing when the process has been replaced or removed since this monitor started.
    if (processOf(id) != process) return;
    MinecraftServer changed;
    const bool found = options_.store->updateServer(id, [&](MinecraftServer& record) {
        record.Ready = true;
        record.StartupStage = "recovered";
        record.StartupProgress = 1.0;
        record.UpdatedAt = nowStamp();
        changed = record;
        return true;
    });
    if (!found) return;
    options_.store->emitStatus(statusEventOf(changed));
    process->ready.fire();
}

Status MinecraftServerProcesses::stopRecovered(std::string_view id, const std::shared_ptr<Process>& process,
                                              int signal) {
    auto server = options_.store->GetServer(id);
    if (!server) return makeError("server not found");
    MinecraftServer watched = *server;
    watched.PID = process->pid;
    watched.ProcessStartedAt = process->startedAtMs;
    // The process is checked again against the recorded PID and start time before any signal is
    // sent. If it is absent or its PID differs, an error is returned without signalling.
    auto current = inspectMinecraftServerProcess(*options_.processes, process->pid, watched);
    if (!current || current->pid != process->pid) {
        return makeError("recovered server process is no longer available");
    }
    // forcedStop is set before signalling, as in StopServer's kill path.
    process->forcedStop = true;
    if (auto signalled = signalProcessTree(process->pid, signal); !signalled) {
        return wrapError("stop recovered server process", signalled.error());
    }
    return {};
}

}  // namespace tarnwick
