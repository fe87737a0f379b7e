// A stunnel4 pair with Debian's defaults: the instance on the relay's side accepts visitors and opens one TLS
// connection per visitor to the instance on the game server's side (the client whose figures are measured), which
// connects to the game server. The certificate is a throwaway one, verified by the relay's side.

#include "systems.h"

namespace tarnwick::bench {

namespace {

using namespace std::chrono_literals;

std::string instanceConfig(const std::filesystem::path& dir, const std::string& role, const std::string& service) {
    return fmt::format(
        "foreground = yes\n"
        "pid =\n"
        "syslog = no\n"
        "output = {}\n"
        "debug = 3\n"
        "[game]\n{}",
        (dir / (role + ".log")).string(), service);
}

}  // namespace

Result<RunningSystem> startStunnel(const GameServer& server, const std::filesystem::path& dir) {
    // The name stunnel4 is tried before plain stunnel.
    std::string stunnel = findProgram("stunnel4");
    if (stunnel.empty()) stunnel = findProgram("stunnel");
    if (stunnel.empty()) return makeError("stunnel4 is not installed (scripts/install-bench-deps installs it)");
    std::string openssl = findProgram("openssl");
    if (openssl.empty()) return makeError("openssl is not installed");

    auto cert = dir / "cert.pem", key = dir / "key.pem";
    if (auto made = runToEnd(LaunchPlan{.program = openssl,
                                       .args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                                "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1",
                                                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                       .stdoutFile = dir / "openssl.out",
                                       .stderrFile = dir / "openssl.err"},
                             30s);
        !made) {
        return made.error();
    }

    // homePort carries TLS between the two instances; publicPort is where visitors connect.
    auto homePort = pickFreePort();
    auto publicPort = pickFreePort();
    if (!homePort) return homePort.error();
    if (!publicPort) return publicPort.error();

    auto homeConfig = dir / "home.conf", relayConfig = dir / "relay.conf";
    // The home side has no client = yes, so it accepts TLS on homePort with the certificate and
    // forwards plain TCP to the game server.
    auto written = writeFile(homeConfig, instanceConfig(dir, "home",
                                                        fmt::format("accept = 127.0.0.1:{}\nconnect = 127.0.0.1:{}\n"
                                                                    "cert = {}\nkey = {}\n",
                                                                    *homePort, server.tcpPort(), cert.string(), key.string())));
    if (!written) return written.error();
    // The relay side accepts plain TCP on publicPort and opens TLS to homePort. It trusts only the
    // throwaway certificate as CA and requires it to name 127.0.0.1.
    written = writeFile(relayConfig, instanceConfig(dir, "relay",
                                                    fmt::format("client = yes\naccept = 127.0.0.1:{}\nconnect = 127.0.0.1:{}\n"
                                                                "verifyPeer = yes\nCAfile = {}\ncheckIP = 127.0.0.1\n",
                                                                *publicPort, *homePort, cert.string())));
    if (!written) return written.error();

    RunningSystem system;
    system.noUdp = "stunnel carries TCP only";
    // Home is started and awaited before the relay. Each side gets up to 10 s to listen, and a
    // failure quotes the tail of that side's log.
    for (const auto& [config, port, name] : {std::tuple{homeConfig, *homePort, "home"}, std::tuple{relayConfig, *publicPort, "relay"}}) {
        auto started = ChildProcess::start(LaunchPlan{.program = stunnel,
                                                     .args = {config.string()},
                                                     .stdoutFile = dir / (std::string(name) + ".out"),
                                                     .stderrFile = dir / (std::string(name) + ".err")});
        if (!started) return started.error();
        system.processes.push_back(std::move(*started));
        if (auto listening = waitForListening(Endpoint{"127.0.0.1", port}, 10s, *system.processes.back()); !listening) {
            return wrapError(fmt::format("stunnel ({} side, log {})", name, tail(dir / (std::string(name) + ".log"))),
                             listening.error());
        }
    }
    system.tcp = Endpoint{"127.0.0.1", *publicPort};
    // The measured client is the home instance, the first one started.
    system.clientPid = system.processes.front()->pid();
    return system;
}

}  // namespace tarnwick::bench
