#pragma once
// The client end of the tunnel to one relay: authenticate with an access token, describe the client, announce
// the forward set, then carry every public TCP connection and UDP flow to its local target. One per process.

#include "core/result.h"
#include "tunnel/connection_status.h"
#include "tunnel/forward_config.h"
#include "tunnel/tunnel_options.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {

class IoRuntime;
class Tunnel;

class ProxyService {
public:
    using StatusHandler = std::function<void(const ConnectionStatus&, const Error&)>;

    explicit ProxyService(IoRuntime& runtime, TunnelTiming timing = {});
    ~ProxyService();

    void SetClientInfo(std::map<std::string, std::string> info);
    std::map<std::string, std::string> GetClientInfo() const;
    // Called on a worker thread when a tunnel ends by itself; never after Disconnect. Reports run one at a time, and
    // the destructor waits for one in progress, so a handler must not destroy the service nor wait for a thread
    // that does.
    void SetStatusHandler(StatusHandler handler);
    void SetTrust(RelayTrust trust);

    // Authenticates and sends the client information. A live tunnel is replaced (and its connections closed)
    // only once the new one is authenticated.
    Status Connect(const std::string& host, int port, const std::string& token);
    // Announces the forwards and waits until the relay acknowledged each.
    Status SendPortConfig(const std::vector<ForwardConfig>& configs);
    // Never waits for a dial in progress.
    ConnectionStatus GetStatus() const;
    void Disconnect();
    Status Reconnect();

    std::vector<ForwardConfig> acceptedConfigs() const;

private:
    // With an expected generation, the new tunnel is kept only if no Disconnect came in between.
    Status connect(const std::string& host, int port, const std::string& token,
                   std::optional<std::uint64_t> expectedGeneration);
    void handleConnectionEnded(std::uint64_t tunnelId, Error error);

    IoRuntime& runtime_;
    TunnelTiming timing_;

    std::mutex connectMu_;  // one Connect or Reconnect at a time
    mutable std::mutex mu_;
    RelayTrust trust_;
    std::shared_ptr<Tunnel> tunnel_;
    bool connected_ = false;
    std::uint64_t generation_ = 0;  // counts Disconnects
    bool handlingActive_ = false;
    std::string host_;
    int port_ = 0;
    std::string token_;
    std::vector<ForwardConfig> configs_;
    std::map<std::string, std::string> clientInfo_;
    StatusHandler statusHandler_;

    // Reports of a tunnel that ended run on the blocking pool and may still be queued when the service goes: the
    // destructor closes the gate, waiting for a report in progress, and those that come later find it closed.
    struct ReportGate {
        std::mutex mu;
        bool open = true;
    };
    std::shared_ptr<ReportGate> reportGate_ = std::make_shared<ReportGate>();
};

}  // namespace tarnwick
