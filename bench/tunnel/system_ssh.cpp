// OpenSSH remote forwarding with Debian's defaults: an sshd of our own on a loopback port (throwaway host and
// user keys, run as the current user) plays the relay, and `ssh -R` is the client on the game server's side,
// carrying every visitor as a channel of its one encrypted connection.

#include "systems.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tarnwick::bench {

namespace {

using namespace std::chrono_literals;

// Reads a whole file into a string; used here for the generated .pub keys.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs ssh-keygen quietly to make an ed25519 key pair at file and file.pub, waiting at most 30 s,
// with its output going to files in dir.
Status makeKey(const std::string& keygen, const std::filesystem::path& file, const std::filesystem::path& dir) {
    return runToEnd(LaunchPlan{.program = keygen,
                              .args = {"-q", "-t", "ed25519", "-N", "", "-C", "tunnel-bench", "-f", file.string()},
                              .stdoutFile = dir / "keygen.out",
                              .stderrFile = dir / "keygen.err"},
                    30s);
}

}  // namespace

Result<RunningSystem> startSsh(const GameServer& server, const std::filesystem::path& dir) {
    // All three programs are looked up first, so a missing one fails before anything is written.
    std::string sshd = findProgram("sshd"), ssh = findProgram("ssh"), keygen = findProgram("ssh-keygen");
    if (sshd.empty() || ssh.empty() || keygen.empty()) {
        return makeError("OpenSSH is not installed (scripts/install-bench-deps installs it)");
    }
    // As root, sshd insists on its privilege separation folder, which the package makes at boot.
    if (::geteuid() == 0 && !std::filesystem::exists("/run/sshd")) {
        return makeError("sshd needs /run/sshd when run as root (scripts/install-bench-deps makes it)");
    }
    // The name for ssh -l comes from the effective user's passwd entry, the same user sshd runs
    // as.
    const passwd* user = ::getpwuid(::geteuid());
    if (!user) return makeError("the current user has no name");

    auto hostKey = dir / "host_key", userKey = dir / "user_key";
    // The host key serves as sshd's HostKey and as the known_hosts entry; the user key
    // authenticates ssh -R.
    if (auto made = makeKey(keygen, hostKey, dir); !made) return made.error();
    if (auto made = makeKey(keygen, userKey, dir); !made) return made.error();
    // The key may only forward ports: no shell, no terminal.
    if (auto written = writeFile(dir / "authorized_keys", "restrict,port-forwarding " + readFile(userKey.string() + ".pub"));
        !written) {
        return written.error();
    }

    auto sshdPort = pickFreePort();
    if (!sshdPort) return sshdPort.error();
    auto config = dir / "sshd_config";
    // StrictModes no stops sshd from rejecting the key files over the work folder's permissions.
    // UsePAM no runs it without the system's PAM setup. AllowTcpForwarding remote permits only -R
    // forwards.
    auto written = writeFile(config, fmt::format("ListenAddress 127.0.0.1:{}\n"
                                                 "HostKey {}\n"
                                                 "PidFile none\n"
                                                 "AuthorizedKeysFile {}\n"
                                                 "StrictModes no\n"
                                                 "UsePAM no\n"
                                                 "PubkeyAuthentication yes\n"
                                                 "PasswordAuthentication no\n"
                                                 "KbdInteractiveAuthentication no\n"
                                                 "PermitRootLogin prohibit-password\n"
                                                 "AllowTcpForwarding remote\n"
                                                 "GatewayPorts no\n"
                                                 "X11Forwarding no\n"
                                                 "PrintMotd no\n"
                                                 "LogLevel ERROR\n",
                                                 *sshdPort, hostKey.string(), (dir / "authorized_keys").string()));
    if (!written) return written.error();
    auto knownHosts = dir / "known_hosts";
    // The bracketed host and port is the known_hosts form for a non-default port. With
    // StrictHostKeyChecking=yes, ssh connects only if sshd presents this host key.
    written = writeFile(knownHosts, fmt::format("[127.0.0.1]:{} {}", *sshdPort, readFile(hostKey.string() + ".pub")));
    if (!written) return written.error();

    RunningSystem system;
    system.noUdp = "ssh -R forwards TCP only";
    // -D keeps sshd in the foreground as a tracked child, and -e sends its log to stderr, which
    // goes to sshd.err here.
    auto daemon = ChildProcess::start(LaunchPlan{.program = sshd,
                                                .args = {"-D", "-e", "-f", config.string()},
                                                .stdoutFile = dir / "sshd.out",
                                                .stderrFile = dir / "sshd.err"});
    if (!daemon) return daemon.error();
    system.processes.push_back(std::move(*daemon));
    // Waits up to 10 s for sshd to accept on its port before the client starts, so ssh does not
    // race the daemon.
    if (auto listening = waitForListening(Endpoint{"127.0.0.1", *sshdPort}, 10s, *system.processes.back()); !listening) {
        return wrapError("sshd", listening.error());
    }

    // -F /dev/null ignores any user ssh config and BatchMode forbids prompts. ExitOnForwardFailure
    // makes ssh exit if the -R forward is refused, and IdentitiesOnly limits authentication to the
    // throwaway key.
    auto client = ChildProcess::start(LaunchPlan{
        .program = ssh,
        .args = {"-F", "/dev/null", "-N", "-T", "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-o",
                 "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + knownHosts.string(), "-o", "IdentitiesOnly=yes",
                 "-i", userKey.string(), "-p", std::to_string(*sshdPort), "-l", user->pw_name, "-R",
                 fmt::format("127.0.0.1:0:127.0.0.1:{}", server.tcpPort()), "127.0.0.1"},
        .stdoutFile = dir / "ssh.out",
        .stderrFile = dir / "ssh.err"});
    if (!client) return client.error();
    system.processes.push_back(std::move(*client));
    // With port 0 the server picks the public port and ssh reports it.
    const std::string allocated = "Allocated port ";
    // ssh prints the allocated port on stderr, and the line is awaited for up to 15 s.
    auto line = waitForLine(dir / "ssh.err", [&](const std::string& l) { return l.rfind(allocated, 0) == 0; }, 15s,
                            *system.processes.back());
    if (!line) return wrapError("ssh -R", line.error());
    // stoi reads the leading digits after the prefix, so a line such as "Allocated port 40123 for
    // remote forward ..." yields 40123.
    int publicPort = std::stoi(line->substr(allocated.size()));

    system.tcp = Endpoint{"127.0.0.1", static_cast<unsigned short>(publicPort)};
    // The measured client is ssh, the last process started; sshd plays the relay.
    system.clientPid = system.processes.back()->pid();
    return system;
}

}  // namespace tarnwick::bench
