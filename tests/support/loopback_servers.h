#pragma once
// Small local targets for tunnel tests, each on 127.0.0.1 with a free port, stopped with the object.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

class LoopbackServer {
public:
    enum class Kind {
        TcpEcho,    // echoes every byte
        TcpStall,   // accepts and never reads
        TcpSource,  // writes without end once connected
        UdpEcho,    // answers every datagram with the same bytes
        UdpSourcePort,  // answers every datagram with the port it came from, in decimal: which local socket sent it
    };
    // On `port` when given (a UDP server beside a TCP one on the same port number), else on a free one.
    explicit LoopbackServer(Kind kind, int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // TCP: connections accepted; UDP: datagrams answered.
    int accepted() const { return accepted_; }

private:
    void serveTcp();
    void serveUdp();

    Kind kind_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::vector<std::thread> clients_;
    std::vector<int> clientFds_;
};

// Blocking client helpers with time-outs.
int connectTcp(const std::string& host, int port);
bool sendAll(int fd, const std::string& bytes);
// Reads exactly `size` bytes, or fewer when the peer closes or the time runs out.
std::string receiveExactly(int fd, std::size_t size, int timeoutMs = 5000);
// One datagram round trip: the answer, or empty after the time-out.
std::string udpRoundTrip(const std::string& host, int port, const std::string& payload, int timeoutMs = 3000);
// True when the peer closed the connection within the time.
bool waitForClose(int fd, int timeoutMs);

}  // namespace tarnwick::testing
