#pragma once
// A user's tunnel through tarnwickd's first relay, as the client makes it: a token taken through the API with one
// public port per local target, and a ProxyService of its own that carries each public port to its target. What
// the tunnel reports when it ends by itself is kept for the test.

#include "core/net/io_runtime.h"
#include "support/service_user.h"
#include "tunnel/proxy_service.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct LocalTarget {
    std::string protocol;  // "tcp" or "udp"
    int port = 0;          // on 127.0.0.1
};

// Short timings, so a dead relay shows within a test's patience.
TunnelTiming shortTunnelTiming();

class UserTunnel {
public:
    UserTunnel(const Tarnwickd& service, const ServiceUser& user, const std::vector<LocalTarget>& targets,
               const std::string& duration = "1h", TunnelTiming timing = shortTunnelTiming());
    ~UserTunnel();

    // Empty when the tunnel is up and every public port acknowledged; else what went wrong.
    const std::string& failure() const { return failure_; }
    const Json& token() const { return token_; }
    std::int64_t tokenId() const;
    std::string relayHost() const;
    int publicPort(std::size_t i = 0) const;
    // The API's id of the session the relay recorded for this tunnel ("sess-N"); empty when there is none.
    std::string sessionId() const;

    // The first error the tunnel ended with by itself, once one came within `bound`.
    std::optional<std::string> waitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(20));
    ProxyService& proxy() { return proxy_; }

private:
    const ServiceUser& user_;
    IoRuntime runtime_;
    ProxyService proxy_;
    Json token_;
    std::string failure_;

    std::mutex mu_;
    std::condition_variable ended_;
    std::vector<std::string> errors_;
};

}  // namespace tarnwick::testing
