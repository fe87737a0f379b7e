// One full game scan: 500 unrelated processes and 5 game servers in an in-memory process table (the scan's own
// cost), and the scan of this machine's real /proc. The figure that matters is the CPU time of one scan, all
// threads counted: the monitor scans every 5 seconds and must stay invisible in a task manager.

#include "core/log.h"
#include "gamedetect/process_scanner.h"
#include "platform/linux/procfs_process_source.h"
#include "support/fake_endpoint_prober.h"
#include "support/fake_process_source.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Names cycled over the 500 unrelated processes: with 15 entries, process i takes entry i % 15, so
// process 17 takes the third.
const char* const kOrdinaryPrograms[] = {"systemd", "bash",       "sshd",        "chrome",   "code",
                                         "Xorg",    "pulseaudio", "dbus-daemon", "node",     "python3",
                                         "firefox", "kworker",    "gnome-shell", "postgres", "nginx"};

// Creates an on-disk folder under the temporary directory with one-byte files and empty
// subfolders, so a server's working directory really holds them; existing folders are reused and
// files rewritten, so repeated calls are harmless.
std::filesystem::path serverFolder(const std::string& name, const std::vector<std::string>& files,
                                   const std::vector<std::string>& folders) {
    auto dir = std::filesystem::temp_directory_path() / "tarnwick-scan-bench" / name;
    std::filesystem::create_directories(dir);
    for (const auto& f : files) std::ofstream(dir / f) << "x";
    for (const auto& d : folders) std::filesystem::create_directories(dir / d);
    return dir;
}

// 500 unrelated processes with a few sockets each, and the five servers.
void fillTable(FakeProcessSource& table) {
    // Pids run from 1000 to 1499 for the ordinary processes, so the five servers get 1500 to 1504.
    int pid = 1000;
    for (int i = 0; i < 500; ++i, ++pid) {
        FakeProcess p;
        p.pid = pid;
        p.name = kOrdinaryPrograms[i % std::size(kOrdinaryPrograms)];
        p.commandLine =
            "/usr/bin/" + p.name + " --type=renderer --lang=en-US --field-trial-handle=" + std::to_string(i);
        p.workingDir = "/home/user";
        // One TCP listener per ordinary process, on ports 40000 to 40499, clear of every server
        // port below.
        p.sockets = {tcpListen(pid, 40000 + i)};
        table.add(std::move(p));
    }
    auto mc = serverFolder("mc", {"server.properties", "eula.txt"}, {"world", "plugins"});
    table.add({pid,
               "java",
               "java -Xmx4G -jar paper-1.21.jar nogui",
               mc.string(),
               "/usr/bin/java",
               {tcpListen(pid, 25565), tcpListen(pid, 8123), udpBound(pid, 19132)}});
    // Advanced before each server so no two processes share a pid or a socket owner.
    ++pid;
    auto rust = serverFolder("rust", {}, {"RustDedicated_Data", "server"});
    table.add({pid,
               "RustDedicated",
               "./RustDedicated -batchmode +server.port 28015 +rcon.port 28016",
               rust.string(),
               "",
               {udpBound(pid, 28015), tcpListen(pid, 28016)}});
    ++pid;
    auto valheim = serverFolder("valheim", {"valheim_server.x86_64"}, {"valheim_server_Data"});
    table.add({pid,
               "valheim_server.x86_64",
               "./valheim_server.x86_64 -nographics -batchmode -port 2456 -world w",
               valheim.string(),
               "",
               {udpBound(pid, 2456), udpBound(pid, 2457)}});
    ++pid;
    auto cs2 = serverFolder("cs2", {"gameinfo.gi"}, {"csgo", "cfg"});
    table.add({pid,
               "cs2",
               "./cs2 -dedicated +game_alias csgo +map de_dust2 -port 27015",
               cs2.string(),
               "",
               {udpBound(pid, 27015)}});
    ++pid;
    auto terraria = serverFolder("terraria", {"serverconfig.txt"}, {"Worlds"});
    table.add({pid,
               "TerrariaServer.bin.x86_64",
               "./TerrariaServer.bin.x86_64 -port 7777 -world Worlds/w.wld",
               terraria.string(),
               "",
               {tcpListen(pid, 7777)}});
}

// A new scanner each time: nothing remembered from an earlier scan.
void BM_FirstScanOfFiveServersAmong500Processes(benchmark::State& state) {
    GamesDatabase db;
    FakeProcessSource table;
    fillTable(table);
    FakeEndpointProber prober;
    // Only port 8123 answers the HTTP probe and 25565 the other probe; every other port the prober
    // gets no answer from.
    prober.httpPorts = {8123};
    prober.minecraftPorts = {25565};
    std::size_t found = 0;
    // A fresh scanner per iteration, so the timed cost includes everything a scanner builds from
    // nothing.
    for (auto _ : state) {
        ProcessScanner scanner(db, table, prober);
        auto results = scanner.ScanForGames();
        // A failed scan counts as zero servers; the counter reports the last iteration's count.
        found = results ? results->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["servers"] = static_cast<double>(found);
}
// MeasureProcessCPUTime counts CPU time over all threads of the process, and UseRealTime makes
// wall time decide the iteration count.
BENCHMARK(BM_FirstScanOfFiveServersAmong500Processes)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The monitor's steady state: endpoints remembered from the previous scan.
void BM_RepeatedScanOfFiveServersAmong500Processes(benchmark::State& state) {
    GamesDatabase db;
    FakeProcessSource table;
    fillTable(table);
    FakeEndpointProber prober;
    // Unlike the first benchmark, no port answers the HTTP probe here.
    prober.minecraftPorts = {25565};
    ProcessScanner scanner(db, table, prober);
    (void)scanner.ScanForGames();
    for (auto _ : state) benchmark::DoNotOptimize(scanner.ScanForGames());
}
BENCHMARK(BM_RepeatedScanOfFiveServersAmong500Processes)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// This machine's own process table, read from /proc.
void BM_ScanOfThisMachine(benchmark::State& state) {
    GamesDatabase db;
    // Reads the real /proc, so the figures depend on what this machine is running.
    ProcfsProcessSource processes;
    NetworkEndpointProber prober;
    ProcessScanner scanner(db, processes, prober);
    for (auto _ : state) benchmark::DoNotOptimize(scanner.ScanForGames());
    // The process count is taken after the loop by one more listing, and is 0 when that listing
    // fails.
    auto pids = processes.listProcesses();
    state.counters["processes"] = pids ? static_cast<double>(pids->size()) : 0;
}
BENCHMARK(BM_ScanOfThisMachine)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Logging is silenced so scan messages do not mix with the benchmark table; the flush at the
    // end writes out whatever is still buffered.
    log::setQuiet(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    log::flush();
    return 0;
}
