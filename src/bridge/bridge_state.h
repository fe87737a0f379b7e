#pragma once
// What every connection of the bridge shares: the secret and port that admit a request, the limits, the open
// WebSocket sessions (events go to each of them) and the way to run a call on a worker thread.

#include "bridge/bridge_secret.h"
#include "core/json.h"

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnwick::bridge {

class WebSocketSession;

// Runs one operation by name with its positional arguments; the answer's result or the operation's error text.
using CallHandler = std::function<Result<OrderedJson>(std::string_view op, const Json& args)>;

struct BridgeLimits {
    std::size_t maxMessageBytes = 4 * 1024 * 1024;  // one incoming message; a larger one closes the socket
    std::size_t maxQueuedBytes = 64 * 1024 * 1024;  // answers and events waiting for a page that stopped reading
    unsigned maxCallsPerSession = 64;               // calls of one socket running at once
    std::chrono::seconds requestTimeout{30};        // one HTTP request must arrive whole within this
};

class BridgeState {
public:
    BridgeState(BridgeSecret secret, int port, CallHandler handler, BridgeLimits limits,
                boost::asio::thread_pool& workers);

    const BridgeSecret& secret() const { return secret_; }
    // The session cookie's value, made anew at each start like the secret.
    const BridgeSecret& session() const { return session_; }
    int port() const { return port_; }
    const BridgeLimits& limits() const { return limits_; }

    void join(WebSocketSession* session);
    void leave(WebSocketSession* session);
    // Sends the text to every open session.
    void broadcast(std::string message);

    // Runs `work` on a worker thread; false once the bridge stopped (nothing runs then).
    bool runOnWorker(std::function<void()> work);
    Result<OrderedJson> call(std::string_view op, const Json& args) const { return handler_(op, args); }

    // No call starts from now on and every session closes. The caller then waits for the workers, after which
    // nothing calls the handler again.
    void stop();

private:
    const BridgeSecret secret_;
    const BridgeSecret session_ = BridgeSecret::generate();
    const int port_;
    const CallHandler handler_;
    const BridgeLimits limits_;

    std::mutex mu_;
    std::unordered_set<WebSocketSession*> sessions_;
    boost::asio::thread_pool* workers_;  // null once stopped
};

}  // namespace tarnwick::bridge
