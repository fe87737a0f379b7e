/*
 * Wires the bridge together: it binds the listener, creates the worker pool and the shared state,
 * and starts accepting. stop tears things down in the order listener, state, workers.
 */
#include "bridge/bridge_server.h"

#include "bridge/listener.h"

#include <fmt/format.h>

namespace tarnwick::bridge {

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(boost::asio::io_context& io, CallHandler handler,
                                                          BridgeOptions options) {
    auto listener = Listener::bind(io);
    if (!listener) return wrapError("start the interface bridge", listener.error());
    // The pool is owned by the server and only referenced by the state, so it lives until stop has
    // cut the state off from it.
    auto workers = std::make_unique<boost::asio::thread_pool>(options.callThreads);
    auto state = std::make_shared<BridgeState>(BridgeSecret::generate(), (*listener)->port(), std::move(handler),
                                               options.limits, *workers);
    (*listener)->run(state);
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(*listener), std::move(state), std::move(workers)));
}

BridgeServer::BridgeServer(std::shared_ptr<Listener> listener, std::shared_ptr<BridgeState> state,
                           std::unique_ptr<boost::asio::thread_pool> workers)
    : workers_(std::move(workers)),
      listener_(std::move(listener)),
      state_(std::move(state)),
      events_(state_),
      port_(listener_->port()) {}

BridgeServer::~BridgeServer() { stop(); }

std::string BridgeServer::pageURL() const {
    return fmt::format("http://127.0.0.1:{}/?secret={}", port_, state_->secret().value());
}

std::string BridgeServer::publicURL() const { return fmt::format("http://127.0.0.1:{}/", port_); }

void BridgeServer::stop() {
    // exchange makes stop run only once, whether called directly or from the destructor. Workers
    // are joined last, after the state stops handing out calls, so running calls finish before the
    // server goes.
    if (std::exchange(stopped_, true)) return;
    listener_->stop();
    state_->stop();
    workers_->join();
}

}  // namespace tarnwick::bridge
