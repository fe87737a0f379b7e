#pragma once
// Datagrams from one visitor socket to a public UDP endpoint at a paced rate, counted where they arrive (the game
// server). One socket means one flow through a tunnel, as one game client would be.

#include "core/result.h"
#include "endpoint.h"
#include "game_server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarnwick::bench {

struct UdpStep {
    double offeredPerSecond = 0;
    std::uint64_t sent = 0;
    std::uint64_t delivered = 0;
    double seconds = 0;

    double deliveredPerSecond() const { return seconds > 0 ? static_cast<double>(delivered) / seconds : 0; }
    double lossPercent() const {
        return sent ? 100.0 * static_cast<double>(sent - std::min(sent, delivered)) / static_cast<double>(sent) : 0;
    }
};

class UdpFlow {
public:
    // Opens the visitor socket and sends until the first datagram reaches the game server.
    static Result<UdpFlow> open(const Endpoint& target, const GameServer& server);
    UdpFlow(UdpFlow&& other) noexcept;
    UdpFlow& operator=(UdpFlow&&) = delete;
    ~UdpFlow();

    // Sends `size`-byte datagrams at `perSecond` for `window`, then waits for stragglers to arrive.
    UdpStep run(double perSecond, std::size_t size, std::chrono::milliseconds window);

    // The highest delivered rate with under 1% loss: the offered rate doubles from `start` until loss reaches 1% or
    // `cap` is passed, then bisects between the last good and the first bad rate. At most `steps` runs.
    double lossFreeRate(std::size_t size, double start, double cap, int steps, std::chrono::milliseconds window);

private:
    UdpFlow(int fd, const GameServer& server) : fd_(fd), server_(&server) {}
    void settle();

    int fd_ = -1;
    const GameServer* server_;
};

}  // namespace tarnwick::bench
