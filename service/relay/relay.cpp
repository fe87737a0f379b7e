/*
 * Runs one relay's accept loops: start binds the tunnel and ping acceptors on the relay's host and
 * starts a coroutine for each. A tunnel connection is accepted onto a context from tunnelThreads_
 * and must take a pre-auth slot for its address. It then goes through admit, which makes a
 * signed-in connection into a RelaySession kept in sessionsLive_. The control methods copy that
 * list under mu_ and act on each session outside the lock; sessions take themselves out with
 * remove.
 */
#include "relay/relay.h"

#include "accept_failures.h"
#include "failure_guard.h"
#include "log.h"
#include "relay/relay_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnwickd {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

std::shared_ptr<tcp::acceptor> bindAcceptor(asio::io_context& io, const std::string& host, unsigned short port) {
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen(asio::socket_base::max_listen_connections);
    return acceptor;
}

}  // namespace

// AddressSlots::create raises a preAuthPerAddress of 0 to 1, so an address can always have one
// connection signing in.
Relay::Relay(asio::io_context& io, IoContextPool& tunnelThreads, asio::ssl::context& tls, RelayConfig config,
             TokenStore& tokens, SessionStore& sessions)
    : io_(io),
      tunnelThreads_(tunnelThreads),
      tls_(tls),
      config_(std::move(config)),
      tokens_(tokens),
      sessions_(sessions),
      preAuth_(AddressSlots::create(config_.preAuthPerAddress)) {}

// Closing an acceptor cancels its pending accept, so its loop wakes with an error.
Relay::~Relay() {
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
}

void Relay::start() {
    auto tunnel = bindAcceptor(io_, config_.host, config_.tunnelPort);
    auto ping = bindAcceptor(io_, config_.host, config_.pingPort);
    // With a configured port of 0 the bound port is read back, so the log line and the control
    // endpoints' token answer name the real ports.
    config_.tunnelPort = tunnel->local_endpoint().port();
    config_.pingPort = ping->local_endpoint().port();
    acceptors_ = {tunnel, ping};
    acceptTunnels(tunnel);
    acceptPings(ping);
    logf("[RELAY {}] Tunnels on {}:{}, pings on {}:{}", config_.id, config_.host, config_.tunnelPort, config_.host,
         config_.pingPort);
}

void Relay::acceptTunnels(std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(
        io_,
        [this, acceptor]() -> awaitable<void> {
            AcceptFailures failures("[RELAY " + config_.id + "] Tunnel port");
            while (true) {
                // The tunnel's socket, and so everything of the tunnel, belongs to one single-threaded context.
                auto [ec, socket] = co_await acceptor->async_accept(tunnelThreads_.next(), asio::as_tuple(use_awaitable));
                if (ec) {
                    if (!co_await failures.recover(ec)) co_return;
                    continue;
                }
                failures.accepted();
                boost::system::error_code peerError;
                auto peer = socket.remote_endpoint(peerError);
                if (peerError) continue;  // gone already
                // The slot counts this connection against its address, or its /64, until admit
                // releases it; with the default of 8, a ninth unfinished connection is dropped.
                auto taken = preAuth_->take(peer.address());
                if (!taken.slot) {
                    // Logged only for the first refusal in a row, so a flood from one address
                    // writes one line.
                    if (taken.firstRefusal) {
                        logf("[RELAY {}] {} has {} connections that have not signed in; refusing more until one does",
                             config_.id, peer.address().to_string(), preAuth_->perAddress());
                    }
                    continue;  // the socket closes as it goes
                }
                auto executor = socket.get_executor();
                // admit runs on the socket's tunnel context, not on io_, so this loop goes
                // straight back to accepting.
                asio::co_spawn(executor, admit(std::move(socket), std::move(*taken.slot)),
                               logFailure("Relay " + config_.id + " sign-in"));
            }
        },
        logFailure("Relay " + config_.id + " tunnel port"));
}

// A connection holds its address's slot until it has signed in or gone; only then does it become a tunnel.
awaitable<void> Relay::admit(tcp::socket socket, AddressSlots::Slot preAuth) {
    auto admitted = co_await admitTunnel(std::move(socket), tls_, *this);
    // The slot goes back whether or not sign-in succeeded, and before the session starts, so a
    // live tunnel no longer counts against its address. If admitTunnel throws, the slot's
    // destructor gives it back when the coroutine frame is destroyed.
    preAuth.release();
    if (!admitted) co_return;
    auto session = std::make_shared<RelaySession>(std::move(*admitted), *this);
    add(session);
    session->start();
}

// Latency probes only need the connect to succeed; the connection is closed at once.
void Relay::acceptPings(std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(
        io_,
        [this, acceptor]() -> awaitable<void> {
            AcceptFailures failures("[RELAY " + config_.id + "] Ping port");
            while (true) {
                auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(use_awaitable));
                if (ec) {
                    if (!co_await failures.recover(ec)) co_return;
                    continue;
                }
                failures.accepted();
                boost::system::error_code ignored;
                socket.close(ignored);
            }
        },
        logFailure("Relay " + config_.id + " pings"));
}

void Relay::add(const std::shared_ptr<RelaySession>& session) {
    std::lock_guard lock(mu_);
    sessionsLive_.push_back(session);
}

void Relay::remove(const RelaySession* session) {
    // last is declared before the lock, so the lock is released first; when this held the last
    // reference, the session is destroyed without mu_ held.
    std::shared_ptr<RelaySession> last;  // released after the lock
    std::lock_guard lock(mu_);
    for (auto it = sessionsLive_.begin(); it != sessionsLive_.end(); ++it) {
        if (it->get() == session) {
            last = std::move(*it);
            sessionsLive_.erase(it);
            break;
        }
    }
}

// Returns a copy, so callers walk the sessions without mu_ while sessions may call remove at the
// same time.
std::vector<std::shared_ptr<RelaySession>> Relay::liveSessions() {
    std::lock_guard lock(mu_);
    return sessionsLive_;
}

void Relay::dropTunnels() {
    for (auto& session : liveSessions()) session->drop();
}

void Relay::endTunnelsOfToken(std::int64_t tokenId) {
    for (auto& session : liveSessions()) session->endForToken(tokenId);
}

void Relay::inject(std::vector<std::uint8_t> frame) {
    for (auto& session : liveSessions()) session->inject(frame);
}

std::size_t Relay::liveTunnels() { return liveSessions().size(); }

nlohmann::json Relay::sessionsJson() {
    nlohmann::json list = nlohmann::json::array();
    for (auto& session : liveSessions()) list.push_back(session->describe());
    return list;
}

}  // namespace tarnwickd
