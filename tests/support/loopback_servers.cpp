/*
 * Runs small loopback servers for network tests and gives blocking client helpers with timeouts. A
 * LoopbackServer binds a given or kernel-chosen port. For TCP, one thread accepts connections and
 * starts a thread per client; for UDP, that thread answers datagrams itself. The server's kind
 * picks echo, stall, endless data, or a reply with the sender's port. The destructor stops and
 * joins all threads before closing the sockets.
 */
#include "support/loopback_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tarnwick::testing {

namespace {
sockaddr_in loopback(int port, const std::string& host = "127.0.0.1") {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    return addr;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    // True only when the socket is readable before the timeout; a timeout or a poll error gives
    // false.
    return ::poll(&pfd, 1, timeoutMs) > 0;
}
}  // namespace

LoopbackServer::LoopbackServer(Kind kind, int port) : kind_(kind) {
    bool udp = kind == Kind::UdpEcho || kind == Kind::UdpSourcePort;
    fd_ = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    // SO_REUSEADDR lets a test bind a port again soon after an earlier server on it closed.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = loopback(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    // With port 0 the kernel picks one, and getsockname reads back the real port into port_.
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    if (!udp) ::listen(fd_, 64);
    // The thread starts last, once fd_ and port_ are set, because it reads them.
    thread_ = std::thread([this, udp] { udp ? serveUdp() : serveTcp(); });
}

LoopbackServer::~LoopbackServer() {
    // Shutting down the listener wakes the accept loop. That thread is joined before clientFds_
    // and clients_ are walked, because only it adds to them. The clients are then shut down so
    // their loops end, joined, and only after that closed.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : clients_) t.join();
    for (int fd : clientFds_) ::close(fd);
    ::close(fd_);
}

void LoopbackServer::serveTcp() {
    while (!stop_) {
        // The 50 ms poll makes each loop check stop_ at least that often.
        if (!waitReadable(fd_, 50)) continue;
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        // Counts TCP connections; serveUdp counts datagrams in the same counter.
        ++accepted_;
        clientFds_.push_back(client);
        clients_.emplace_back([this, client] {
            std::vector<char> buffer(65536, 'z');
            while (!stop_) {
                // TcpStall holds the connection and never reads.
                if (kind_ == Kind::TcpStall) {
                    ::usleep(20000);
                    continue;
                }
                // TcpSource sends 64 KiB of 'z' again and again until the peer stops taking it.
                if (kind_ == Kind::TcpSource) {
                    if (::send(client, buffer.data(), buffer.size(), MSG_NOSIGNAL) <= 0) break;
                    continue;
                }
                // Any other kind echoes what it reads.
                if (!waitReadable(client, 50)) continue;
                ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                // A closed or failed read ends the loop, and the write side is then shut so the
                // peer sees end of stream.
                if (n <= 0) break;
                if (!sendAll(client, std::string(buffer.data(), static_cast<std::size_t>(n)))) break;
            }
            ::shutdown(client, SHUT_WR);
        });
    }
}

void LoopbackServer::serveUdp() {
    std::vector<char> buffer(65536);
    while (!stop_) {
        if (!waitReadable(fd_, 50)) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) continue;
        ++accepted_;
        // UdpSourcePort answers with the sender's port as decimal text, for example "54321"; the
        // other kinds echo the datagram.
        if (kind_ == Kind::UdpSourcePort) {
            std::string port = std::to_string(ntohs(from.sin_port));
            ::sendto(fd_, port.data(), port.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            continue;
        }
        ::sendto(fd_, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

// Returns -1 when the connection fails; TCP_NODELAY sends small writes at once.
int connectTcp(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port, host);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of SIGPIPE; after
        // a partial send the loop continues from where it stopped.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The timeout applies to each wait, not to the whole read; a timeout or a close returns the bytes
// so far, which may be fewer than size.
std::string receiveExactly(int fd, std::size_t size, int timeoutMs) {
    std::string out;
    std::vector<char> buffer(65536);
    while (out.size() < size) {
        if (!waitReadable(fd, timeoutMs)) break;
        ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), size - out.size()), 0);
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Sends one datagram and takes at most one back; the answer is empty when nothing arrives within
// the timeout.
std::string udpRoundTrip(const std::string& host, int port, const std::string& payload, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = loopback(port, host);
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::string answer;
    if (waitReadable(fd, timeoutMs)) {
        std::vector<char> buffer(65536);
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) answer.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

bool waitForClose(int fd, int timeoutMs) {
    std::vector<char> buffer(65536);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(fd, 50)) continue;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // End of stream or an error counts as closed, and data read before it is discarded. The
        // deadline is checked between 50 ms waits, so the call may run up to 50 ms over.
        if (n <= 0) return true;
    }
    return false;
}

}  // namespace tarnwick::testing
