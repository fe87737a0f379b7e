#pragma once
// One relay: it accepts tunnels on its TLS port for the tokens issued for it, opens their public TCP and UDP ports,
// carries every public connection and flow through the tunnel as frames, and accepts plain TCP connects on its
// ping port for latency probes. Several relays run in one process on different loopback addresses.

#include "io_context_pool.h"
#include "relay/address_slots.h"
#include "store/sessions.h"
#include "store/tokens.h"

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarnwickd {

struct RelayConfig {
    std::string id;              // "relay-1"
    std::string host;            // address of the tunnel and ping ports
    unsigned short tunnelPort = 0;
    unsigned short pingPort = 0;
    std::string publicBind;      // address of the public ports (the relay's host when empty)
    std::chrono::milliseconds heartbeatInterval{5000};
    // The same limits the client keeps: frames waiting for the tunnel before visitors' reads pause, one write on
    // the tunnel, and per visitor the bytes that may wait for it and how long it may take nothing.
    std::size_t tunnelRoom = 256u << 10;
    std::chrono::milliseconds tunnelWriteTimeout{5000};
    std::size_t visitorQueueLimit = 4u << 20;
    std::chrono::milliseconds visitorStallTimeout{5000};
    // Before a tunnel is signed in: the time it has for its TLS handshake and its token line, and how many such
    // connections one address may have at once.
    std::chrono::milliseconds authTimeout{10000};
    std::size_t preAuthPerAddress = 8;
    // A tunnel from which nothing came for this long (clients send a heartbeat every 5 seconds) is ended: its
    // client is gone without closing it. Zero: never.
    std::chrono::milliseconds idleTimeout{30000};
};

// Misbehaviour on demand, for tests of the client (only reachable with --faults).
struct RelayFaults {
    std::atomic<bool> refuseConfig{false};
    std::atomic<int> ackDelayMs{0};
    std::atomic<bool> dropAcks{false};
    std::atomic<bool> upperCaseAcks{false};
    std::atomic<bool> stopHeartbeats{false};
    std::atomic<bool> silent{false};       // sends nothing at all
    std::atomic<bool> stopReading{false};  // stops reading the tunnel
    // Ignores the client's request for forwards that name their protocol, as a relay from before them does.
    std::atomic<bool> plainForwards{false};
    // When not 0: the id the next new connection of any tunnel is given (taken once), to show ids that wrap.
    std::atomic<std::uint32_t> nextConnectionId{0};
    std::atomic<bool> bareAnswers{false};  // answers a refused token line without its line feed, then closes
};

class RelaySession;

class Relay {
public:
    // Tunnels are accepted on `io` and each runs on a context of `tunnelThreads`.
    Relay(boost::asio::io_context& io, IoContextPool& tunnelThreads, boost::asio::ssl::context& tls, RelayConfig config,
          TokenStore& tokens, SessionStore& sessions);
    ~Relay();

    // Binds the tunnel and ping ports (port 0 picks free ones) and starts accepting. Throws on a bind failure.
    void start();
    const RelayConfig& config() const { return config_; }
    RelayFaults& faults() { return faults_; }

    // Control of live tunnels.
    void dropTunnels();
    // Ends the tunnels that run on a token that was deleted, telling their clients.
    void endTunnelsOfToken(std::int64_t tokenId);
    void inject(std::vector<std::uint8_t> frame);
    nlohmann::json sessionsJson();
    // Tunnels up now (the catalogue's load figure).
    std::size_t liveTunnels();

    // Used by sessions.
    TokenStore& tokens() { return tokens_; }
    SessionStore& sessionStore() { return sessions_; }
    void add(const std::shared_ptr<RelaySession>& session);
    void remove(const RelaySession* session);

private:
    std::vector<std::shared_ptr<RelaySession>> liveSessions();
    void acceptTunnels(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);
    boost::asio::awaitable<void> admit(boost::asio::ip::tcp::socket socket, AddressSlots::Slot preAuth);
    void acceptPings(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);

    boost::asio::io_context& io_;
    IoContextPool& tunnelThreads_;
    boost::asio::ssl::context& tls_;
    RelayConfig config_;
    TokenStore& tokens_;
    SessionStore& sessions_;
    RelayFaults faults_;
    std::shared_ptr<AddressSlots> preAuth_;
    std::mutex mu_;
    std::vector<std::shared_ptr<RelaySession>> sessionsLive_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
};

}  // namespace tarnwickd
