// fakegame: one test program that plays the game server it is started as. Copied (not linked) under a game
// program's name, it shows in the process table as that program, prints its console lines, listens on its TCP
// and UDP ports, answers the Minecraft server-list ping, and reacts to console commands and signals.

#include "java_version.h"
#include "scenario.h"
#include "server_properties.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace fakegame;
using Clock = std::chrono::steady_clock;

namespace {

// Self-pipe: the handler writes the signal number as one byte to the write end, and the main loop
// polls the read end and handles the signal outside the handler.
int signalPipe[2] = {-1, -1};

// Only write() is called, which may run inside a signal handler; the write end is non-blocking, so
// a byte is dropped when the pipe is full, never blocking the handler.
void onSignal(int signal) {
    unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Prints the message on stderr with a "fakegame: " prefix and ends the process with status 2.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "fakegame: " << message << std::endl;
    std::exit(2);
}

// Holds either an IPv4 or an IPv6 address in one storage; length tells bind which one it is.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

Address parseAddress(const std::string& host, int port) {
    Address a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        a.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        a.length = sizeof(sockaddr_in6);
    } else {
        fail("not a numeric address: " + host);
    }
    return a;
}

// Reads back the port the kernel picked, which is needed when port 0 was asked for. Any family
// other than AF_INET is read as IPv6.
int boundPort(int fd) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
    if (s.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

// The socket family follows the parsed address. SO_REUSEADDR lets a fixed port be bound again
// right after an earlier run. Only stream sockets listen, with a backlog of 16. Every failure ends
// the process.
int openSocket(const std::string& host, int port, int type) {
    Address address = parseAddress(host, port);
    int fd = ::socket(address.storage.ss_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address.storage), address.length) != 0) {
        fail("bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
    }
    if (type == SOCK_STREAM && ::listen(fd, 16) != 0) fail(std::string("listen: ") + std::strerror(errno));
    return fd;
}

// Loops over partial sends and stops silently on an error or a zero-byte send. MSG_NOSIGNAL keeps
// a closed peer from raising SIGPIPE.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02, and 0 becomes a single 0x00.
void putVarInt(std::string& out, std::uint32_t value) {
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
}

// Reads a VarInt at `pos`; false when the bytes are not all there yet.
bool takeVarInt(const std::string& buffer, std::size_t& pos, std::uint32_t& value) {
    // Reads at most five bytes; a fifth byte that still has its continuation bit also returns
    // false. pos has moved even on false, so callers pass a local position and retry from the
    // start once more bytes arrive.
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= buffer.size()) return false;
        auto byte = static_cast<std::uint8_t>(buffer[pos++]);
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// "[HH:MM:SS INFO]: " in local time, as Paper's console shows it.
std::string paperLogPrefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The prefix is 17 characters, so 32 bytes leave room for it and the terminator.
    char prefix[32];
    std::strftime(prefix, sizeof prefix, "[%H:%M:%S INFO]: ", &local);
    return prefix;
}

// The length prefix counts only the body's bytes, as the Minecraft protocol frames a packet.
std::string frame(const std::string& body) {
    std::string out;
    putVarInt(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// One accepted client. buffer collects bytes until a whole packet has arrived. listener points
// into scenario.tcp, which main never resizes once the loop runs.
struct Connection {
    int fd = -1;
    const TcpListener* listener = nullptr;
    std::string buffer;
    // state takes whatever "next state" the handshake sends, so a login request (2) ends up in the
    // closing branch below.
    int state = 0;  // Minecraft: 0 handshake, 1 status
    bool done = false;
};

// Answers what has arrived; marks the connection done when it should close.
void serve(Connection& c) {
    // Waits for the blank line that ends the request headers, sends a fixed "ok" reply, then
    // closes; the request itself is never read.
    if (c.listener->http) {
        if (c.buffer.find("\r\n\r\n") != std::string::npos) {
            writeAll(c.fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            c.done = true;
        }
        return;
    }
    // A plain listener discards what it receives and keeps the connection until the peer closes
    // it.
    if (!c.listener->minecraftStatus) {
        c.buffer.clear();
        return;
    }
    // Loops because one recv can carry several packets, such as a handshake and a status request
    // together.
    while (!c.done) {
        std::size_t pos = 0;
        std::uint32_t length = 0;
        // If the length prefix or the packet body is incomplete, the bytes stay in the buffer for
        // the next recv.
        if (!takeVarInt(c.buffer, pos, length) || c.buffer.size() < pos + length) return;
        std::string packet = c.buffer.substr(pos, length);
        c.buffer.erase(0, pos + length);
        std::size_t p = 0;
        std::uint32_t id = 0;
        if (!takeVarInt(packet, p, id)) {
            c.done = true;
            return;
        }
        // Handshake fields: protocol VarInt, host string (a VarInt length and its bytes), a 2-byte
        // port, then the next-state VarInt.
        if (c.state == 0 && id == 0) {
            std::uint32_t protocol = 0, hostLength = 0, next = 0;
            takeVarInt(packet, p, protocol);
            takeVarInt(packet, p, hostLength);
            p += hostLength + 2;  // host and port
            takeVarInt(packet, p, next);
            c.state = static_cast<int>(next);
        } else if (c.state == 1 && id == 0) {
            std::string json = c.listener->minecraftStatus->dump();
            std::string body;
            putVarInt(body, 0);
            putVarInt(body, static_cast<std::uint32_t>(json.size()));
            body += json;
            writeAll(c.fd, frame(body));
        } else if (c.state == 1 && id == 1) {
            std::string body;
            putVarInt(body, 1);
            body += packet.substr(p);
            writeAll(c.fd, frame(body));
            c.done = true;
        } else {
            c.done = true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive whoever started us (a test that crashed included).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent id of 1 means the parent has already died and the process was adopted, so no death
    // signal will come; exit with 3 instead.
    if (::getppid() == 1) return 3;

    // The base name of argv[0] chooses the personality, since the program is copied under each
    // game's name.
    std::string program = argv[0];
    if (auto slash = program.rfind('/'); slash != std::string::npos) program = program.substr(slash + 1);
    // "java -version" is answered on its own, before any scenario is read: the banner goes to
    // stderr and the exit code is 0.
    if (program == "java" && argc == 2 && std::string(argv[1]) == "-version") {
        std::cerr << versionBanner(runtimeVersion()) << std::flush;
        return 0;
    }
    Scenario scenario = personality(program);
    // Only the java personality reads server.properties from the working folder; a bad value there
    // ends the process with status 2.
    if (program == "java") {
        try {
            applyServerProperties(scenario, std::filesystem::current_path());
        } catch (const std::exception& e) {
            fail(std::string("bad server.properties: ") + e.what());
        }
    }
    // Read after server.properties, so the scenario file's keys win; a "tcp" key replaces the
    // listener list, port included.
    if (const char* file = std::getenv("FAKEGAME_SCENARIO"); file && *file) {
        std::ifstream in(file);
        if (!in) fail(std::string("cannot open scenario ") + file);
        try {
            applyScenario(scenario, nlohmann::json::parse(in));
        } catch (const std::exception& e) {
            fail(std::string("bad scenario: ") + e.what());
        }
    }
    // The death signal is inherited through exec (a test's ChildProcess sets one too), so it is taken back here.
    if (scenario.outliveParent) ::prctl(PR_SET_PDEATHSIG, 0);

    // The pipe is created before any handler is installed, so a handler never writes to fd -1.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
    // Only signals with a reaction get the handler; every other signal keeps its default action.
    // Without SA_RESTART a signal interrupts poll with EINTR, which the loop tolerates.
    for (const auto& [signal, reaction] : scenario.signals) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    // Sockets are bound in scenario order, and the ready line lists their real ports in that
    // order, e.g. {"fakegame":"ready","pid":1234,"tcp":[25565],"udp":[]}.
    std::vector<int> tcpFds, udpFds;
    nlohmann::json ready = {
        {"fakegame", "ready"}, {"pid", ::getpid()}, {"tcp", nlohmann::json::array()}, {"udp", nlohmann::json::array()}};
    for (const auto& listener : scenario.tcp) {
        tcpFds.push_back(openSocket(listener.host, listener.port, SOCK_STREAM));
        ready["tcp"].push_back(boundPort(tcpFds.back()));
    }
    for (const auto& socket : scenario.udp) {
        udpFds.push_back(openSocket(socket.host, socket.port, SOCK_DGRAM));
        ready["udp"].push_back(boundPort(udpFds.back()));
    }
    if (scenario.announcePorts) std::cout << ready.dump() << std::endl;

    // Each line's afterMs counts from when the line before it was printed, or from this point for
    // the first line.
    std::deque<ConsoleLine> pending(scenario.console.begin(), scenario.console.end());
    auto nextLineAt = Clock::now() + std::chrono::milliseconds(pending.empty() ? 0 : pending.front().afterMs);
    std::optional<int> exitCode;
    std::optional<Clock::time_point> exitAt;
    if (scenario.exitAfterMs) exitAt = Clock::now() + std::chrono::milliseconds(*scenario.exitAfterMs);
    // New lines queue behind any that are still waiting; only when the queue was empty does the
    // timer restart for the new first line. A later exit code overwrites an earlier one.
    auto react = [&](const Reaction& reaction) {
        bool wasEmpty = pending.empty();
        for (const auto& line : reaction.console) pending.push_back(line);
        if (wasEmpty && !pending.empty())
            nextLineAt = Clock::now() + std::chrono::milliseconds(pending.front().afterMs);
        if (reaction.exitCode) exitCode = reaction.exitCode;
    };

    std::vector<Connection> connections;
    std::string input;
    bool stdinOpen = true;
    while (true) {
        // Prints every line whose time has come; a following line with afterMs 0 goes out in the
        // same pass.
        while (!pending.empty() && Clock::now() >= nextLineAt) {
            std::cout << (pending.front().stamped ? paperLogPrefix() : "") << pending.front().text << std::endl;
            pending.pop_front();
            if (!pending.empty()) nextLineAt = Clock::now() + std::chrono::milliseconds(pending.front().afterMs);
        }
        // Both exit paths wait until the queue is empty, so a reaction's lines are printed before
        // its exit code ends the process.
        if (exitCode && pending.empty()) return *exitCode;
        if (exitAt && Clock::now() >= *exitAt && pending.empty()) return scenario.exitCode;

        // Rebuilt each pass in a fixed order (signal pipe, stdin, TCP listeners, UDP sockets,
        // connections); the index i below walks the same order.
        std::vector<pollfd> fds;
        fds.push_back({signalPipe[0], POLLIN, 0});
        // An fd of -1 makes poll skip the entry once stdin is closed while the positions of the
        // later entries stay the same.
        fds.push_back({stdinOpen ? 0 : -1, POLLIN, 0});
        for (int fd : tcpFds) fds.push_back({fd, POLLIN, 0});
        for (int fd : udpFds) fds.push_back({fd, POLLIN, 0});
        for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});

        // -1 blocks until an event when nothing is scheduled. untilMs adds 1 ms so poll does not
        // wake just before a deadline and spin, and a deadline that has passed gives 1.
        int timeout = -1;
        auto untilMs = [](Clock::time_point t) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
            return static_cast<int>(std::max<long long>(ms, 0) + 1);
        };
        if (!pending.empty()) timeout = untilMs(nextLineAt);
        if (exitAt) timeout = timeout < 0 ? untilMs(*exitAt) : std::min(timeout, untilMs(*exitAt));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) fail("poll");

        std::size_t i = 0;
        // Drains every queued byte, so several signals that arrived together each get their
        // reaction, in order.
        if (fds[i++].revents) {
            unsigned char signal = 0;
            while (::read(signalPipe[0], &signal, 1) == 1) {
                if (auto it = scenario.signals.find(signal); it != scenario.signals.end()) react(it->second);
            }
        }
        // A read of zero or an error marks stdin closed; a partial line left without a newline is
        // never run.
        if (fds[i++].revents) {
            char buffer[1024];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false;
            } else {
                input.append(buffer, static_cast<std::size_t>(n));
                // Only whole lines run, with a trailing '\r' removed and blank lines skipped; the
                // match is on the full line, so "stop" matches but "stop now" gets the
                // unknown-command reaction if one is set.
                for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
                    std::string line = input.substr(0, nl);
                    input.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.empty()) continue;
                    if (auto it = scenario.commands.find(line); it != scenario.commands.end())
                        react(it->second);
                    else if (scenario.unknownCommand)
                        react(*scenario.unknownCommand);
                }
            }
        }
        // Accepts at most one client per ready listener in each pass; a failed accept is ignored.
        for (std::size_t t = 0; t < tcpFds.size(); ++t, ++i) {
            if (!fds[i].revents) continue;
            int fd = ::accept4(tcpFds[t], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Connection connection;
            connection.fd = fd;
            connection.listener = &scenario.tcp[t];
            connections.push_back(std::move(connection));
        }
        for (std::size_t u = 0; u < udpFds.size(); ++u, ++i) {
            if (!fds[i].revents) continue;
            // 65536 bytes fit any UDP datagram; it is sent back to its sender only when echo is
            // set and is otherwise dropped.
            char datagram[65536];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            ssize_t n =
                ::recvfrom(udpFds[u], datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n >= 0 && scenario.udp[u].echo) {
                ::sendto(udpFds[u], datagram, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                         fromLength);
            }
        }
        // Connections accepted in this round have no poll entry yet.
        std::size_t connectionCount = fds.size() - i;
        for (std::size_t c = 0; c < connectionCount; ++c, ++i) {
            if (!fds[i].revents) continue;
            char buffer[4096];
            ssize_t n = ::recv(connections[c].fd, buffer, sizeof buffer, 0);
            // End of stream or an error marks the connection for closing.
            if (n <= 0) {
                connections[c].done = true;
                continue;
            }
            connections[c].buffer.append(buffer, static_cast<std::size_t>(n));
            serve(connections[c]);
        }
        // Every done connection is closed here and then removed, so each fd is closed exactly
        // once.
        for (auto& c : connections) {
            if (c.done) ::close(c.fd);
        }
        std::erase_if(connections, [](const Connection& c) { return c.done; });
    }
}
