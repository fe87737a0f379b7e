/*
 * Drives one Tunnel at a time for its owner. connect builds a TLS context from the current trust
 * settings, dials and authenticates a new tunnel outside mu_, and only then swaps it in;
 * SendPortConfig starts the tunnel's frame handling and waits for the relay's acknowledgements.
 * connectMu_ serializes connects, mu_ guards the shared state, and generation_ lets a reconnect
 * notice a Disconnect that came while it dialed. When a started tunnel ends by itself, its report
 * moves to the blocking pool, passes the report gate and reaches handleConnectionEnded, which
 * clears the state and calls the status handler. Reconnect replays the last host, port, token and
 * forward set.
 */
#include "tunnel/proxy_service.h"

#include "core/log.h"
#include "core/net/io_runtime.h"
#include "tunnel/relay_tls.h"
#include "tunnel/tunnel.h"

#include <chrono>

namespace tarnwick {

namespace {
// The tunnel's own deadlines end every wait; this margin only guards against a lost completion.
constexpr std::chrono::seconds kWaitMargin{5};

// Bounds a wait on a future that the tunnel's strand fulfils. A timeout leaves the future pending
// and becomes an error naming `what`, and an exception stored in the future becomes an error
// instead of propagating.
Status waitFor(std::future<Status>& future, std::chrono::milliseconds limit, const char* what) {
    if (future.wait_for(limit) != std::future_status::ready) return errorf("{} did not finish in time", what);
    try {
        return future.get();
    } catch (const std::exception& e) {
        return errorf("{}: {}", what, e.what());
    }
}
}  // namespace

ProxyService::ProxyService(IoRuntime& runtime, TunnelTiming timing) : runtime_(runtime), timing_(timing) {}

// Disconnect first, so the current tunnel is closed silently. Closing the gate under its mutex
// then waits for a report already running, and reports still queued find the gate closed and
// return without touching the service.
ProxyService::~ProxyService() {
    Disconnect();
    std::lock_guard lock(reportGate_->mu);
    reportGate_->open = false;
}

void ProxyService::SetClientInfo(std::map<std::string, std::string> info) {
    std::lock_guard lock(mu_);
    clientInfo_ = std::move(info);
}

std::map<std::string, std::string> ProxyService::GetClientInfo() const {
    std::lock_guard lock(mu_);
    return clientInfo_;
}

void ProxyService::SetStatusHandler(StatusHandler handler) {
    std::lock_guard lock(mu_);
    statusHandler_ = std::move(handler);
}

void ProxyService::SetTrust(RelayTrust trust) {
    std::lock_guard lock(mu_);
    trust_ = std::move(trust);
}

Status ProxyService::Connect(const std::string& host, int port, const std::string& token) {
    return connect(host, port, token, std::nullopt);
}

Status ProxyService::connect(const std::string& host, int port, const std::string& token,
                             std::optional<std::uint64_t> expectedGeneration) {
    // Only connects are serialized here; mu_ is held just for short copies, so GetStatus and
    // Disconnect never wait on a dial.
    std::lock_guard serial(connectMu_);
    RelayTrust trust;
    std::map<std::string, std::string> info;
    {
        std::lock_guard lock(mu_);
        trust = trust_;
        info = clientInfo_;
    }
    auto tls = makeRelayTlsContext(trust);
    if (!tls) return wrapError("connection failed", tls.error());
    auto tunnel = std::make_shared<Tunnel>(runtime_.io(), *tls, trust, timing_);
    auto connected = tunnel->connect(host, port, token, std::move(info));
    // The limit is the tunnel's own two deadlines plus the margin: with a 10s dial timeout and a
    // 10s handshake timeout the wait ends after at most 25s.
    auto status = waitFor(connected, timing_.dialTimeout + timing_.handshakeTimeout + kWaitMargin, "connection");
    if (!status) {
        // The new tunnel was never started, so closing it reports to no handler; the service state
        // is untouched and any live tunnel stays in place.
        tunnel->close(status.error(), true);
        return status;
    }

    std::shared_ptr<Tunnel> previous;
    bool superseded = false;
    {
        std::lock_guard lock(mu_);
        // A re-establishment that finished after a Disconnect must not bring the tunnel back.
        superseded = expectedGeneration && *expectedGeneration != generation_;
        if (!superseded) {
            // The swap comes before the old tunnel is closed, so a late report from the old one
            // finds another id in tunnel_ and is dropped.
            previous = std::exchange(tunnel_, tunnel);
            connected_ = true;
            // Cleared so that SendPortConfig may start the new tunnel.
            handlingActive_ = false;
            host_ = host;
            port_ = port;
            token_ = token;
        }
    }
    if (superseded) {
        tunnel->close(makeError("disconnected while reconnecting"), true);
        return makeError("no proxy connection state available for reconnect: disconnected meanwhile");
    }
    // The old tunnel and its local connections go without a status callback: it was replaced on purpose.
    if (previous) previous->close(makeError("replaced by a new connection"), true);
    logf("[PROXY] Connection established successfully");
    return {};
}

Status ProxyService::SendPortConfig(const std::vector<ForwardConfig>& configs) {
    for (const auto& config : configs) {
        if (auto valid = validateForwardConfig(config); !valid) return wrapError("invalid port configuration", valid.error());
    }
    std::shared_ptr<Tunnel> tunnel;
    {
        std::lock_guard lock(mu_);
        // handlingActive_ lets each tunnel be started once: a second call before the tunnel ends
        // or is replaced is refused like a missing connection.
        if (!connected_ || !tunnel_ || handlingActive_) return makeError("not connected to proxy");
        tunnel = tunnel_;
        handlingActive_ = true;
        // The set is remembered for Reconnect before the relay has answered.
        configs_ = configs;
    }
    // The handler keeps its own reference to the gate, so it can still run after the service is
    // gone; `this` is only used once the open gate has been seen under its mutex.
    auto acknowledged = tunnel->start(configs, [this, gate = reportGate_, &runtime = runtime_](std::uint64_t id, Error error) {
        // Off the I/O thread: the handler may reconnect, which waits.
        runtime.runBlocking([this, gate, id, error = std::move(error)]() mutable {
            std::lock_guard lock(gate->mu);
            if (!gate->open) return;
            // The handler is the owner's code on a pool thread: what it throws is logged, and the pool goes on.
            try {
                handleConnectionEnded(id, std::move(error));
            } catch (const std::exception& e) {
                logf("[PROXY] Reporting the end of the tunnel failed: {}", e.what());
            } catch (...) {
                logf("[PROXY] Reporting the end of the tunnel failed: unknown exception");
            }
        });
    });
    // On timeout the tunnel is closed without the silent flag, so its end reaches the status
    // handler like any other failure of a started tunnel.
    if (acknowledged.wait_for(timing_.ackTimeout) != std::future_status::ready) {
        Error timeout = makeError("timed out waiting for proxy port acknowledgements");
        tunnel->close(timeout, false);
        return timeout;
    }
    // The promise holds success once every expected acknowledgement arrived, or the error that
    // ended the tunnel first.
    return acknowledged.get();
}

ConnectionStatus ProxyService::GetStatus() const {
    std::lock_guard lock(mu_);
    ConnectionStatus status;
    status.Connected = connected_;
    status.Host = host_;
    status.Port = port_;
    // The drop count is only filled in while a tunnel exists; otherwise it keeps its default.
    if (tunnel_) status.OversizedDatagramsDropped = static_cast<std::int64_t>(tunnel_->oversizedDatagramsDropped());
    return status;
}

void ProxyService::Disconnect() {
    std::shared_ptr<Tunnel> tunnel;
    {
        std::lock_guard lock(mu_);
        tunnel = std::exchange(tunnel_, nullptr);
        // Any connect still running with an older expected generation will discard its tunnel.
        ++generation_;
        connected_ = false;
        handlingActive_ = false;
        host_.clear();
        port_ = 0;
        token_.clear();
        configs_.clear();
    }
    // Closing happens outside mu_, after the state is cleared.
    if (tunnel) tunnel->close(makeError("disconnected"), true);
}

Status ProxyService::Reconnect() {
    std::string host, token;
    int port = 0;
    std::vector<ForwardConfig> configs;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mu_);
        // A live connection is left alone and counts as success.
        if (connected_) return {};
        generation = generation_;
        host = host_;
        port = port_;
        token = token_;
        configs = configs_;
    }
    // Both a Disconnect, which clears these fields, and a connection whose forwards were never
    // sent end here.
    if (host.empty() || port == 0 || token.empty() || configs.empty()) {
        return makeError("no proxy connection state available for reconnect");
    }
    // Passing the generation read above makes the new tunnel be dropped if a Disconnect ran during
    // the dial.
    if (auto connected = connect(host, port, token, generation); !connected) return connected;
    return SendPortConfig(configs);
}

std::vector<ForwardConfig> ProxyService::acceptedConfigs() const {
    std::lock_guard lock(mu_);
    return configs_;
}

void ProxyService::handleConnectionEnded(std::uint64_t tunnelId, Error error) {
    StatusHandler handler;
    ConnectionStatus status;
    {
        std::lock_guard lock(mu_);
        // A newer tunnel or a Disconnect replaced this one: nothing to report.
        if (!tunnel_ || tunnel_->id() != tunnelId) return;
        // With tunnel_ reset and connected_ false, a later Reconnect goes ahead using the host,
        // port, token and forwards kept here.
        tunnel_.reset();
        connected_ = false;
        handlingActive_ = false;
        status.Host = host_;
        status.Port = port_;
        status.Error = error.message;
        handler = statusHandler_;
    }
    // Called outside mu_, so the handler may call back into the service, Reconnect included.
    if (handler) handler(status, error);
}

}  // namespace tarnwick
