#pragma once
// The local "game server" behind every system: one TCP port whose connections choose their mode with their first
// byte (game_protocol.h) and one UDP port that counts what arrives. It runs on a thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace tarnwick::bench {

class GameServer {
public:
    GameServer();  // binds free ports on 127.0.0.1; throws std::system_error when it cannot
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    unsigned short tcpPort() const;
    unsigned short udpPort() const;

    // Bytes received on sink connections, datagrams received on the UDP port, TCP connections open now.
    std::uint64_t bytesSunk() const;
    std::uint64_t datagramsReceived() const;
    int openConnections() const;
    // Sink connections that have received bytes, since the server started.
    int sinksFlowing() const;

    // Waits until at most `count` connections are open; false when the time runs out first.
    bool waitForOpenConnections(int count, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::bench
