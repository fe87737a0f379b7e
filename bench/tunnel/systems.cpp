/*
 * Shared parts of the start functions: a RunningSystem owns the child processes of one system and
 * stops them newest first, and the helpers pick a free loopback port, poll until a child accepts
 * TCP, find an executable and write small files. startDirect is the baseline with no process
 * between visitors and the game server. The tunnel start functions record their processes and
 * endpoints in a RunningSystem and use these helpers while they bring a system up.
 */
#include "systems.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/text.h"

namespace tarnwick::bench {

namespace {

sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Popping from the back fixes the order: the process started last is stopped first.
RunningSystem::~RunningSystem() {
    while (!processes.empty()) processes.pop_back();
}

// Returns the program path of the first process, in start order, that is no longer running.
std::string RunningSystem::endedProcess() {
    for (auto& process : processes) {
        if (!process->running()) return process->plan().program;
    }
    return {};
}

Result<RunningSystem> startDirect(const GameServer& server) {
    RunningSystem system;
    system.tcp = Endpoint{"127.0.0.1", server.tcpPort()};
    system.udp = Endpoint{"127.0.0.1", server.udpPort()};
    system.noClient = "no client process: visitors reach the game server directly";
    return system;
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads it back. The socket
// closes before returning, so the port is only free, not reserved.
Result<unsigned short> pickFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errorf("socket: {}", std::strerror(errno));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok) return errorf("no free port: {}", std::strerror(errno));
    return ntohs(address.sin_port);
}

// Tries a fresh connect every 20 ms. A successful connect wins even if the owner has just ended;
// otherwise an ended owner is reported before a passed deadline, and both errors carry the tail of
// its stderr.
Status waitForListening(const Endpoint& endpoint, std::chrono::milliseconds timeout, ChildProcess& owner) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(endpoint.port);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return {};
        if (!owner.running()) return errorf("{} ended: {}", owner.plan().program, tail(owner.plan().stderrFile));
        if (std::chrono::steady_clock::now() > deadline) {
            return errorf("{} did not listen on port {}: {}", owner.plan().program, endpoint.port,
                          tail(owner.plan().stderrFile));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Searches the PATH folders in order, then the three sbin folders, and skips empty entries; the
// first executable candidate wins.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> folders = text::split(path ? path : "", ':');
    for (const char* extra : {"/usr/local/sbin", "/usr/sbin", "/sbin"}) folders.emplace_back(extra);
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

Status writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::trunc);
    out << content;
    out.close();
    // The stream is checked after close, so a failed open, write or final flush all give the
    // error.
    if (!out) return errorf("cannot write {}", path.string());
    return {};
}

}  // namespace tarnwick::bench
