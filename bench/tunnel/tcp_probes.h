#pragma once
// Measurements on single TCP connections, with blocking sockets on the caller's thread for precise timing:
// request/response round trips, connection set-up time, and a set of idle connections held open.

#include "core/result.h"
#include "endpoint.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace tarnwick::bench {

// Round trips of `size`-byte requests on one echo connection, in microseconds; stops after `samples` or `limit`.
Result<std::vector<double>> measureRoundTrips(const Endpoint& target, int samples, std::chrono::milliseconds limit,
                                              std::size_t size = 64);

// From the start of connect() to the first byte of the server's answer, in microseconds, once per connection.
Result<std::vector<double>> measureSetup(const Endpoint& target, int samples);

// Connections that have each been answered by the game server and are held open without traffic.
class IdleConnections {
public:
    static Result<IdleConnections> open(const Endpoint& target, int count);
    IdleConnections(IdleConnections&& other) noexcept;
    IdleConnections& operator=(IdleConnections&&) = delete;
    ~IdleConnections();

private:
    IdleConnections() = default;
    std::vector<int> fds_;
};

// The value below which `fraction` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction);

}  // namespace tarnwick::bench
