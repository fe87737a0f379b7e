#pragma once
// A blocking TCP connection with deadlines, for short probes of local servers (is this a web server, does it
// answer the Minecraft status request). Every call ends by its deadline.

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class TcpStream {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~TcpStream() = default;
    // Writes every byte before the deadline.
    virtual Status writeAll(std::string_view bytes, Clock::time_point deadline) = 0;
    // Reads until `size` bytes arrived, the peer closed ("EOF") or the deadline passed ("i/o timeout"); what
    // arrived before the error is kept in `out`.
    virtual Status readExactly(std::size_t size, std::string& out, Clock::time_point deadline) = 0;
};

// Connects to a numeric IPv4 or IPv6 address (without brackets) within `timeout`.
Result<std::unique_ptr<TcpStream>> connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace tarnwick
