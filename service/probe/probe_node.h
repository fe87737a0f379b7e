#pragma once
// What one probe node does to a public port: a TCP connect (and, for a Minecraft server, its server-list status
// and ping), or for UDP games a query datagram that must be answered. Blocking, with time-outs; run on a worker.

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace tarnwickd {

struct ProbeOutcome {
    bool reachable = false;
    std::string stage;      // how far it got: "connect", "handshake", "response"
    std::string errorCode;  // "CONNECT_FAILED", "TIMEOUT", "NO_RESPONSE", "BAD_RESPONSE"
    std::string error;
    std::optional<long long> connectMs;
    std::optional<long long> gamePingMs;
    std::optional<long long> responseMs;
    nlohmann::json service;  // what the game said about itself, when it said something
};

// "tcp" or "udp" for a probe type; empty when the type is unknown.
std::string probeProtocol(const std::string& probeType);
ProbeOutcome probePort(const std::string& host, int port, const std::string& probeType, std::chrono::milliseconds timeout);

}  // namespace tarnwickd
