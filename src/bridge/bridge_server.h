#pragma once
// The interface's transport: serves the built interface and the bridge's WebSocket on 127.0.0.1 at a port the
// system picks, on the process's io_context. Calls run on workers of its own, never on an I/O thread; stopping
// (or destroying) the server waits for the calls that run, so nothing calls the handler afterwards.
//
// The page is opened at pageURL(), which carries the secret once; the secret then lives in a cookie. Every
// request is checked (Host, Origin, cookie), see request_guard.h.

#include "bridge/bridge_events.h"
#include "bridge/bridge_state.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <string>

namespace tarnwick::bridge {

class Listener;

struct BridgeOptions {
    BridgeLimits limits;
    // Calls that may run at once across all pages; more wait. Sign-in in the browser waits for minutes.
    unsigned callThreads = 6;
};

class BridgeServer {
public:
    static Result<std::unique_ptr<BridgeServer>> start(boost::asio::io_context& io, CallHandler handler,
                                                       BridgeOptions options = {});
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:PORT/?secret=S: the address a window or a browser opens. Never log it.
    std::string pageURL() const;
    // http://127.0.0.1:PORT/: the address without the secret, for logs and messages.
    std::string publicURL() const;
    // Where the back end's events go (the shell forwards its emitEvent here).
    BridgeEvents& events() { return events_; }

    // Stops accepting, closes every page and waits for the calls that run.
    void stop();

private:
    BridgeServer(std::shared_ptr<Listener> listener, std::shared_ptr<BridgeState> state,
                 std::unique_ptr<boost::asio::thread_pool> workers);

    std::unique_ptr<boost::asio::thread_pool> workers_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<BridgeState> state_;
    BridgeEvents events_;
    int port_ = 0;
    bool stopped_ = false;
};

}  // namespace tarnwick::bridge
