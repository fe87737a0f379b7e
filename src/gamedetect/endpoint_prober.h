#pragma once
// The two questions endpoint detection asks a local TCP endpoint: is it a web server, and does it answer the
// Minecraft Java status request. Tests answer them without a network.

#include "core/result.h"

#include <chrono>
#include <string>

namespace tarnwick {

class EndpointProber {
public:
    virtual ~EndpointProber() = default;
    virtual bool isHttpServer(const std::string& host, int port, std::chrono::milliseconds timeout) = 0;
    // No error means a Minecraft Java server answered.
    virtual Status probeMinecraftJavaStatus(const std::string& host, int port, std::chrono::milliseconds timeout) = 0;
};

// Asks over real TCP connections.
class NetworkEndpointProber final : public EndpointProber {
public:
    bool isHttpServer(const std::string& host, int port, std::chrono::milliseconds timeout) override;
    Status probeMinecraftJavaStatus(const std::string& host, int port, std::chrono::milliseconds timeout) override;
};

}  // namespace tarnwick
