/*
 * Builds a test tunnel the way a client would: it requests a token for the targets' protocols,
 * connects a ProxyService to the relay, and sends one forward per target. Setup failures are
 * stored in failure_ rather than thrown. Errors the proxy reports later are queued under mu_ for
 * waitForEnd.
 */
#include "support/user_tunnel.h"

namespace tarnwick::testing {

using namespace std::chrono_literals;

TunnelTiming shortTunnelTiming() {
    TunnelTiming timing;
    timing.ackTimeout = 5s;
    timing.heartbeatInterval = 100ms;
    timing.heartbeatTimeout = 2s;
    timing.writeTimeout = 2s;
    return timing;
}

UserTunnel::UserTunnel(const Tarnwickd& service, const ServiceUser& user, const std::vector<LocalTarget>& targets,
                       const std::string& duration, TunnelTiming timing)
    : user_(user), proxy_(runtime_, timing) {
    std::vector<std::string> protocols;
    for (const auto& target : targets) protocols.push_back(target.protocol);
    UserAnswer created = user.createToken(protocols, duration);
    // Token creation must answer 201. Any other status leaves token_ empty, and no connection is
    // attempted.
    if (created.status != 201) {
        failure_ = "token refused with " + std::to_string(created.status) + ": " + created.body.dump();
        return;
    }
    token_ = created.body;
    proxy_.SetTrust(RelayTrust{service.caFile(), ""});
    proxy_.SetClientInfo({{"client_os", "linux"}, {"client_purpose", "test"}});
    // Each status report appends its error text under mu_ and wakes any waitForEnd blocked on
    // ended_.
    proxy_.SetStatusHandler([this](const ConnectionStatus&, const Error& error) {
        std::lock_guard lock(mu_);
        errors_.push_back(error.message);
        ended_.notify_all();
    });
    std::vector<ForwardConfig> configs;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Forward i pairs the i-th target with the i-th public port in the token, so this relies
        // on the token listing ports in target order.
        configs.push_back(ForwardConfig{generateID(), targets[i].protocol, publicPort(i), "127.0.0.1", targets[i].port});
    }
    // The tunnel port comes from the first relay in the service's ready record, while the host
    // comes from the token.
    int tunnelPort = service.ready()["relays"][0]["port"].get<int>();
    Status connected = proxy_.Connect(relayHost(), tunnelPort, token_["token"].get<std::string>());
    // Port configuration is sent only after a successful connect, and either error lands in
    // failure_.
    if (connected) connected = proxy_.SendPortConfig(configs);
    if (!connected) failure_ = connected.errorText();
}

UserTunnel::~UserTunnel() { proxy_.Disconnect(); }

std::int64_t UserTunnel::tokenId() const { return token_["id"].get<std::int64_t>(); }

std::string UserTunnel::relayHost() const { return token_["proxyAddress"].get<std::string>(); }

int UserTunnel::publicPort(std::size_t i) const { return token_["ports"].at(i)["port"].get<int>(); }

std::string UserTunnel::sessionId() const {
    UserAnswer active = user_.call("GET", "/api/v1/sessions/active");
    if (active.status != 200) return {};
    for (const auto& session : active.body["data"]["sessions"]) {
        // Only the first public port is matched, so a tunnel with several ports is found through
        // its first one.
        if (session["port"] == publicPort()) return session["sessionId"].get<std::string>();
    }
    return {};
}

std::optional<std::string> UserTunnel::waitForEnd(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    // This returns nullopt if nothing arrived within bound. Otherwise it returns the earliest
    // error, even if later ones followed.
    if (!ended_.wait_for(lock, bound, [&] { return !errors_.empty(); })) return std::nullopt;
    return errors_.front();
}

}  // namespace tarnwick::testing
