#include "relay/relay.h"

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

Relay::Relay(asio::io_context& io, IoContextPool& tunnelThreads, asio::ssl::context& tls, RelayConfig config,
             TokenStore& tokens, SessionStore& sessions)
    : io_(io), tunnelThreads_(tunnelThreads), tls_(tls), config_(std::move(config)), tokens_(tokens), sessions_(sessions) {}

Relay::~Relay() {
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
}

void Relay::start() {
    auto tunnel = bindAcceptor(io_, config_.host, config_.tunnelPort);
    auto ping = bindAcceptor(io_, config_.host, config_.pingPort);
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
            while (true) {
                // The tunnel's socket, and so everything of the tunnel, belongs to one single-threaded context.
                auto [ec, socket] = co_await acceptor->async_accept(tunnelThreads_.next(), asio::as_tuple(use_awaitable));
                if (ec) {
                    if (ec == asio::error::operation_aborted) co_return;
                    continue;
                }
                auto session = std::make_shared<RelaySession>(std::move(socket), tls_, *this);
                add(session);
                session->start();
            }
        },
        logFailure("Relay " + config_.id + " tunnel port"));
}

// Latency probes only need the connect to succeed; the connection is closed at once.
void Relay::acceptPings(std::shared_ptr<tcp::acceptor> acceptor) {
    asio::co_spawn(
        io_,
        [acceptor]() -> awaitable<void> {
            while (true) {
                auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(use_awaitable));
                if (ec == asio::error::operation_aborted) co_return;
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
