// Our tunnel: tarnwickd with its demo account and one relay on loopback, and `tarnwick tunnel` carrying the demo
// token's TCP and UDP public ports to the game server.

#include "core/json.h"
#include "systems.h"

#include <sys/stat.h>

namespace tarnwick::bench {

namespace {
using namespace std::chrono_literals;
}

Result<RunningSystem> startTarnwick(const GameServer& server, const BenchOptions& options, const std::filesystem::path& dir) {
    RunningSystem system;
    auto service = ChildProcess::start(LaunchPlan{
        .program = options.tarnwickd,
        .args = {"--data", (dir / "service").string(), "--demo", "--listen", "127.0.0.1:0", "--relay", "127.0.0.1:0:0",
                 "--password-iterations", "1000"},
        .stdoutFile = dir / "tarnwickd.out",
        .stderrFile = dir / "tarnwickd.err"});
    if (!service) return service.error();
    system.processes.push_back(std::move(*service));
    auto& tarnwickd = *system.processes.back();

    // The first line that starts with '{' counts as the ready line; waiting gives up after 30 s.
    auto line = waitForLine(dir / "tarnwickd.out", [](const std::string& l) { return !l.empty() && l[0] == '{'; }, 30s,
                            tarnwickd);
    if (!line) return line.error();
    auto ready = parseJson(*line);
    if (!ready) return wrapError("tarnwickd's ready line", ready.error());
    const Json& demo = (*ready)["demoTunnel"];
    if (!demo.is_object()) return makeError("tarnwickd's ready line has no demoTunnel");
    std::string relay = demo["relay"].get<std::string>();
    int tcpPort = 0, udpPort = 0;
    // Any protocol other than "tcp" fills udpPort, and when a protocol appears twice the later
    // entry wins.
    for (const auto& port : demo["ports"]) {
        (port["protocol"] == "tcp" ? tcpPort : udpPort) = port["port"].get<int>();
    }

    // The token reaches the client on standard input, never on its command line.
    auto tokenFile = dir / "token";
    // The token goes to a file that becomes the client's standard input; the mode is narrowed to
    // the owner right after writing.
    if (auto written = writeFile(tokenFile, demo["token"].get<std::string>() + "\n"); !written) return written.error();
    ::chmod(tokenFile.c_str(), 0600);
    auto client = ChildProcess::start(LaunchPlan{
        .program = options.tarnwick,
        .args = {"tunnel", "--relay", relay, "--token-stdin", "--ca", (*ready)["caFile"].get<std::string>(), "--forward",
                 fmt::format("tcp:{}:127.0.0.1:{}", tcpPort, server.tcpPort()), "--forward",
                 fmt::format("udp:{}:127.0.0.1:{}", udpPort, server.udpPort())},
        .stdinFile = tokenFile,
        .stdoutFile = dir / "tunnel.out",
        .stderrFile = dir / "tunnel.err"});
    if (!client) return client.error();
    system.processes.push_back(std::move(*client));
    auto& tunnel = *system.processes.back();
    if (auto acknowledged = waitForLine(dir / "tunnel.out", [](const std::string& l) { return !l.empty() && l[0] == '{'; },
                                        30s, tunnel);
        !acknowledged) {
        return acknowledged.error();
    }

    std::string host = relay.substr(0, relay.rfind(':'));
    system.tcp = Endpoint{host, static_cast<unsigned short>(tcpPort)};
    system.udp = Endpoint{host, static_cast<unsigned short>(udpPort)};
    // The tunnel client is the process whose usage is measured.
    system.clientPid = tunnel.pid();
    return system;
}

}  // namespace tarnwick::bench
