#pragma once
// Endpoint probes answered from tables: which ports are web servers and which answer as Minecraft Java.

#include "gamedetect/endpoint_prober.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

class FakeEndpointProber final : public EndpointProber {
public:
    std::set<int> httpPorts;
    std::set<int> minecraftPorts;

    bool isHttpServer(const std::string& host, int port, std::chrono::milliseconds) override {
        std::lock_guard lock(mu_);
        probes_.emplace_back("http", host + ":" + std::to_string(port));
        return httpPorts.contains(port);
    }
    Status probeMinecraftJavaStatus(const std::string& host, int port, std::chrono::milliseconds) override {
        std::lock_guard lock(mu_);
        probes_.emplace_back("minecraft", host + ":" + std::to_string(port));
        if (minecraftPorts.contains(port)) return {};
        return makeError("EOF");
    }
    // The probes made, in order: ("http" or "minecraft", "HOST:PORT").
    std::vector<std::pair<std::string, std::string>> probes() const {
        std::lock_guard lock(mu_);
        return probes_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> probes_;
};

}  // namespace tarnwick::testing
