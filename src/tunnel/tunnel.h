#pragma once
// One TLS connection to a relay and everything carried on it: the text phase, the frame loop, the heartbeat, and
// the virtual connections to local targets. All of its state lives on one strand; the owner talks to it through
// futures and its end callback. Internal to the tunnel module; ProxyService is the public face.

#include "core/result.h"
#include "tunnel/forward_config.h"
#include "tunnel/tunnel_options.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class Tunnel {
public:
    // Runs once, on an I/O thread, when a started tunnel ends by itself; it must not block.
    using EndedHandler = std::function<void(std::uint64_t tunnelId, Error error)>;

    Tunnel(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls, RelayTrust trust,
           TunnelTiming timing);
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    std::uint64_t id() const;
    // Datagrams too large for a frame that this tunnel dropped, either way; readable from any thread.
    std::uint64_t oversizedDatagramsDropped() const;

    // Dials, authenticates and sends the client information.
    std::future<Status> connect(std::string host, int port, std::string token,
                                std::map<std::string, std::string> clientInfo);
    // Sends the port configuration and starts the loops; the future is ready once every forward is acknowledged,
    // or with the error that ended the tunnel first.
    std::future<Status> start(std::vector<ForwardConfig> configs, EndedHandler onEnded);
    // Ends the tunnel; `silent` skips the end callback (the owner asked for it).
    void close(Error reason, bool silent);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// "15s" or "300ms", the way timeouts appear in error texts.
std::string formatDuration(std::chrono::milliseconds duration);

}  // namespace tarnwick
